#!/usr/bin/env bash
# Soak test: runs the example fit and a small bootstrap many times at once,
# on every core, and checks that every run writes exactly what a single run
# wrote (output file, standard output, standard error), byte for byte. Only
# the elapsed-time line is masked. Not part of the test suite.
#
# Usage: tests/soak/soak.sh BIN [RUNS] [JOBS]
#   BIN   the program
#   RUNS  copies of each run (default 20)
#   JOBS  runs at the same time (default: the number of cores)
# Prints the time taken and the number of identical runs; exits 1 when any
# run differs from its reference or fails.
set -euo pipefail
bin=$(realpath -- "${1:?usage: soak.sh BIN [RUNS] [JOBS]}")
runs=${2:-20}
jobs=${3:-$(nproc 2>/dev/null || echo 2)}
root=$(cd "$(dirname "$0")/../.." && pwd)
ex=$root/examples/fit

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# The small bootstrap: the example's settings with every distribution
# parameter held at its lower end (only the example's demographic grid, if
# any, is searched) and two Poisson resamples of its SNP file.
awk '$1 == "P" { print "P", $2, $2, 1; next }
     /^run_type = / { print "run_type = 3"; next }
     /^num_iters = / { print "num_iters = 2"; next }
     { print }' "$ex/settings.txt" >"$work/bootstrap-settings.txt"
grep -q '^P ' "$work/bootstrap-settings.txt"

# run KIND DIR: one run of KIND (fit or bootstrap) in the folder DIR.
run() {
    local kind=$1 dir=$2 settings=$ex/settings.txt
    [[ $kind == bootstrap ]] && settings=$work/bootstrap-settings.txt
    mkdir -p -- "$dir"
    set +e
    # The output file has the same name in every run: the program prints it.
    (cd -- "$dir" && exec "$bin" "$settings" out.txt "$ex/selected.sfs" "$ex/neutral.sfs" \
        >stdout 2>stderr)
    echo $? >"$dir/status"
    set -e
    sed -i -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$dir/stdout"
}
export -f run
export bin ex work

# The two reference runs go first into the same pool as the copies; each is
# the output of one run, compared with every copy of its kind.
start=$(date +%s.%N)
{
    printf '%s\n' "fit $work/ref/fit" "bootstrap $work/ref/bootstrap"
    for i in $(seq 1 "$runs"); do
        printf '%s\n' "fit $work/copy/fit-$i" "bootstrap $work/copy/bootstrap-$i"
    done
} | xargs -P "$jobs" -L 1 bash -c 'run "$0" "$1"'
end=$(date +%s.%N)
for kind in fit bootstrap; do
    if [[ $(cat "$work/ref/$kind/status") != 0 ]]; then
        echo "reference $kind run failed with status $(cat "$work/ref/$kind/status")" >&2
        exit 1
    fi
done

same=0
differ=0
for kind in fit bootstrap; do
    for i in $(seq 1 "$runs"); do
        d=$work/copy/$kind-$i
        ok=1
        for f in out.txt stdout stderr status; do
            if ! cmp -s -- "$work/ref/$kind/$f" "$d/$f"; then
                echo "DIFFER $kind run $i: $f"
                diff -- "$work/ref/$kind/$f" "$d/$f" | head -n 6 || true
                ok=0
            fi
        done
        if [[ $ok == 1 ]]; then same=$((same + 1)); else differ=$((differ + 1)); fi
    done
done

printf '%d runs, %d at a time: %.1f s\n' "$((2 * runs + 2))" "$jobs" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
echo "$same identical, $differ different"
[[ $differ == 0 ]]
