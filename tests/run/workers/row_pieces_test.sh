#!/usr/bin/env bash
# Grids of one coefficient per point with more rows of TAU than worker
# processes (or ranks of dfescan-mpi): the rows are computed in pieces, each
# continuing the solver's run that the piece before it handed back. Every
# output must be the bytes of the one-thread run: the continuation warnings
# of points within one time step, the surface rows, and a point that fails
# in a row of pieces (the run ends there, as on one thread).
# Usage: row_pieces_test.sh DFESCAN DATA_DIR [DFESCAN_MPI]
set -u
bin=$(realpath "$1")
data=$(realpath "$2")
mpibin=${3:+$(realpath "$3")}
mpi_env=()
[ "$(id -u)" = 0 ] && mpi_env=(OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
failed() { echo "FAIL: $*"; fail=1; }
norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$1"; }

# Case name | arguments (each run in a folder of its own, with the data).
cases=("warnings|--surface surf.tsv rows.txt out.txt snp.txt neut.txt"
       "fails|fails.txt out.txt snp4.txt neut4.txt")
for c in "${cases[@]}"; do
    name=${c%%|*}
    read -r -a args <<<"${c#*|}"
    runs=(1 2 3 4)
    for t in 1 2 3 4; do
        dir="$work/$name-$t"
        mkdir -p "$dir"
        cp "$data"/* "$dir"/
        (cd "$dir" && "$bin" --threads $t "${args[@]}" >stdout 2>stderr; echo $? >rc)
    done
    if [ -n "$mpibin" ]; then
        for np in 2 3; do
            runs+=("np$np")
            dir="$work/$name-np$np"
            mkdir -p "$dir"
            cp "$data"/* "$dir"/
            (cd "$dir" && env "${mpi_env[@]}" mpirun --quiet --oversubscribe -np $np "$mpibin" \
                --threads 1 "${args[@]}" >stdout 2>stderr; echo $? >rc)
        done
    fi
    ref="$work/$name-1"
    case $name in
    warnings)
        # Points within one time step of the one before them warn; the grid
        # must have some, in rows of several pieces.
        [ "$(grep -c 'tridag will not loop' "$ref/stdout")" -ge 10 ] ||
            failed "$name: the one-thread run gave too few continuation warnings"
        [ "$(cat "$ref/rc")" = 0 ] || failed "$name: the one-thread run failed" ;;
    fails)
        [ "$(cat "$ref/rc")" = 1 ] && grep -q '^Error: Ne too small for given OMEGA_B!$' "$ref/stdout" ||
            failed "$name: the one-thread run did not end at the failing point" ;;
    esac
    for t in "${runs[@]:1}"; do
        dir="$work/$name-$t"
        for f in stdout stderr rc out.txt surf.tsv; do
            [ -f "$ref/$f" ] || continue
            cmp -s <(norm "$ref/$f") <(norm "$dir/$f") ||
                failed "$name: $f on $t threads (npK: ranks) differs from the one-thread run"
        done
    done
done
[ $fail -eq 0 ] && echo "PASS row pieces"
exit $fail
