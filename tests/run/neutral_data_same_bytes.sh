#!/usr/bin/env bash
# Runs with --neutral-data write the same bytes (standard output, standard
# error, the output file and the surface) on 1 and 8 threads (the refined
# bootstraps on 3 as well), and under
# mpirun on 3 ranks when a dfescan-mpi is given: a search over a demographic
# grid, a bootstrap of both spectra, the neutral spectrum fitted alone, the
# search refined between grid points (--refine 30: at most 30 outer
# evaluations over the demography, its theta refined too), and the bootstrap
# with each resample refined, the misoriented share searched, over the
# demography (at most 10 outer evaluations a resample) and at a fixed one
# (one spectrum cache for every resample).
# The data: selected.sfs is the bundled example's SNP file, neutral.sfs counts
# drawn around 0.6 times its neutral spectrum (L_NEUTRAL / L_SELECTED = 0.6).
# Usage: neutral_data_same_bytes.sh DFESCAN DATA_DIR [DFESCAN_MPI]
set -u
bin=$(realpath "$1")
data=$(realpath "$2")
mpibin=${3:+$(realpath "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$data"/* .
fail=0
mpi_env=()
[ "$(id -u)" = 0 ] && mpi_env=(OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1)

for run in search bootstrap neutral-alone refine refine-bootstrap refine-fixed; do
    files=(selected.sfs neutral.sfs)
    [ $run = neutral-alone ] && files=(neutral.sfs)
    settings=$run.txt
    extra=()
    [ $run = refine ] && settings=search.txt && extra=(--refine 30)
    [ $run = refine-bootstrap ] && settings=bootstrap.txt && extra=(--refine 10 --misid 0 0.1 2)
    [ $run = refine-fixed ] && settings=bootstrap-fixed.txt && extra=(--refine --misid 0 0.1 2)
    hows=(t1 t8 mpi)
    # The refined bootstraps run on 3 threads too.
    [ "${run#refine-}" != "$run" ] && hows=(t1 t3 t8 mpi)
    for how in "${hows[@]}"; do
        opts=(--neutral-data 1000 600 "${extra[@]}" --surface "$run-$how.tsv")
        case $how in
        t1) "$bin" --threads 1 "${opts[@]}" "$settings" "$run-$how.out" "${files[@]}" ;;
        t3) "$bin" --threads 3 "${opts[@]}" "$settings" "$run-$how.out" "${files[@]}" ;;
        t8) "$bin" --threads 8 "${opts[@]}" "$settings" "$run-$how.out" "${files[@]}" ;;
        mpi)
            [ -n "$mpibin" ] || continue
            env "${mpi_env[@]}" mpirun --quiet --oversubscribe -np 3 "$mpibin" --threads 1 \
                "${opts[@]}" "$settings" "$run-$how.out" "${files[@]}" ;;
        esac >"$run-$how.stdout" 2>"$run-$how.stderr"
        echo $? >"$run-$how.rc"
        sed -i -e 's/^Total time was .* sec$/Total time was <elapsed> sec/' \
            -e "s/$run-$how/$run-RUN/g" "$run-$how.stdout" "$run-$how.out"
        if [ $how != t1 ]; then
            for part in stdout stderr out tsv rc; do
                cmp -s "$run-t1.$part" "$run-$how.$part" ||
                    { echo "FAIL $run: $part differs between --threads 1 and $how"; fail=1; }
            done
        fi
    done
    [ "$(cat "$run-t1.rc")" = 0 ] || { echo "FAIL $run: status $(cat "$run-t1.rc")"; fail=1; }
    grep -q '^theta = ' "$run-t1.out" || { echo "FAIL $run: no theta record"; fail=1; }
    if [ $run = refine ]; then
        grep -q '^refined theta = ' "$run-t1.out" || { echo "FAIL $run: no refined theta"; fail=1; }
        grep -q $'^0\trefine\t' "$run-t1.tsv" || { echo "FAIL $run: no refine rows"; fail=1; }
    fi
    if [ $run = refine-bootstrap ]; then
        # Each resample's refine rows carry its number.
        for k in 1 2; do
            grep -q "^$k"$'\trefine\t' "$run-t1.tsv" || { echo "FAIL $run: no refine rows of resample $k"; fail=1; }
        done
        [ "$(grep -c '^refined fit = ' "$run-t1.out")" = 2 ] || { echo "FAIL $run: not one refined fit a resample"; fail=1; }
        grep -q $'^PARAM\t\t95% C.I.\t\t\[min, max\]\trefined$' "$run-t1.out" || { echo "FAIL $run: no refined table heading"; fail=1; }
    fi
done
[ $fail = 0 ] && echo "same bytes for every run"
exit $fail
