#!/usr/bin/env bash
# Runs with --misid write the same bytes on 1 and 8 threads and, when
# dfescan-mpi is given, on 2 and 3 ranks: a search over a demographic grid
# (each point's shares travel in its record), a bootstrap, and a search
# refined between grid points, the demography by the outer search (rank 0
# computes it; the grid file holds the refined demography's spectra).
# Usage: misid_same_bytes.sh DFESCAN DATA_DIR [DFESCAN_MPI]
set -u
bin=$(realpath "$1")
data=$(realpath "$2")
mpibin=${3:+$(realpath "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data"/* "$work"/
cd "$work" || exit 1
fail=0
failed() { echo "FAIL: $*"; fail=1; }
norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$1"; }

cases=("search|--misid 0 0.2 4 --surface surf.tsv search.txt out.txt snp.txt grid.txt neut.txt"
       "bootstrap|--misid 0.01 0.11 2 --surface surf.tsv bootstrap.txt out.txt snp.txt neut.txt"
       "refine|--misid 0 0.2 4 --refine 60 --surface surf.tsv refine.txt out.txt snp.txt grid.txt neut.txt")
for c in "${cases[@]}"; do
    name=${c%%|*}
    read -r -a args <<<"${c#*|}"
    mkdir -p "ref-$name"
    rm -f out.txt surf.tsv grid.txt
    "$bin" --threads 1 "${args[@]}" >stdout 2>stderr || failed "$name: the run failed"
    mv stdout stderr out.txt surf.tsv "ref-$name"/; [ -f grid.txt ] && mv grid.txt "ref-$name"/
    grep -q 'misid=' "ref-$name/stdout" || failed "$name: no share in the progress lines"
    runs=("threads8|$bin --threads 8")
    if [ -n "$mpibin" ]; then
        runs+=("ranks2|mpirun --oversubscribe -np 2 $mpibin --threads 1"
               "ranks3|mpirun --oversubscribe -np 3 $mpibin --threads 1")
    fi
    for r in "${runs[@]}"; do
        label=${r%%|*}
        read -r -a cmd <<<"${r#*|}"
        rm -f out.txt surf.tsv grid.txt
        if [ "$(id -u)" = 0 ] && [ "${cmd[0]}" = mpirun ]; then
            OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "${cmd[@]}" "${args[@]}" >stdout 2>stderr
        else
            "${cmd[@]}" "${args[@]}" >stdout 2>stderr
        fi || failed "$name $label: the run failed"
        for f in stdout stderr out.txt surf.tsv grid.txt; do
            [ -f "ref-$name/$f" ] || continue
            cmp -s <(norm "ref-$name/$f") <(norm "$f") || failed "$name $label: $f differs from the serial run"
        done
    done
done
[ $fail -eq 0 ] && echo PASS
exit $fail
