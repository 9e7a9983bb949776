#!/usr/bin/env bash
# Whole-run benchmark: runs each workload of bench/data with two builds of
# the program, reports the minimum and median wall time and the peak memory
# of each, and checks that both write byte-identical outputs (standard
# output with the elapsed time masked, standard error, output file).
#
# Usage: bench/whole_run.sh BASE_BIN NEW_BIN [RUNS] [NEW_ARGS...]
#   RUNS      runs per binary and workload (default 3)
#   NEW_ARGS  leading options for NEW_BIN only, e.g. --threads 1
# Environment: WORKLOADS="a_example_fit b_demography_search" limits the set;
#   BOTH_ARGS="--threads 1" gives leading options to both binaries.
set -u
if [ ! -x /usr/bin/time ]; then
    echo "whole_run.sh needs /usr/bin/time (Debian package: time)" >&2
    exit 2
fi
base=$(realpath "$1")
new=$(realpath "$2")
runs=${3:-3}
shift 3 2>/dev/null || shift $#
new_opts=("$@")
here=$(cd "$(dirname "$0")" && pwd)
workloads=${WORKLOADS:-$(cd "$here/data" && ls)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Arguments of a workload: the observed spectrum when the settings read one.
args_of() {
    local d=$1
    if grep -q '^read_in_snps = 1' "$d/settings.txt"; then
        echo "settings.txt out.txt selected.sfs neutral.sfs"
    else
        echo "settings.txt out.txt neutral.sfs"
    fi
}

# run BIN DIR TAG [OPTS...]: one timed run; prints "seconds kilobytes"
run() {
    local bin=$1 d=$2 tag=$3
    shift 3
    local w="$scratch/$tag"
    rm -rf "$w"
    cp -r "$d" "$w"
    (cd "$w" && /usr/bin/time -f "%e %M" -o time.txt "$bin" "$@" $(args_of "$d") >stdout 2>stderr)
    sed -i 's/^Total time was .* sec$/Total time was <elapsed> sec/' "$w/stdout"
    cat "$w/time.txt"
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-22s %10s %10s %10s %10s %9s %9s %s\n' workload base_min base_med new_min new_med base_MB new_MB outputs
for wl in $workloads; do
    d="$here/data/$wl"
    [ -f "$d/settings.txt" ] || continue
    bt=(); nt=(); bm=0; nm=0
    for ((i = 0; i < runs; i++)); do
        read -r s m < <(run "$base" "$d" base ${BOTH_ARGS:-})
        bt+=("$s"); bm=$m
        read -r s m < <(run "$new" "$d" new ${BOTH_ARGS:-} "${new_opts[@]}")
        nt+=("$s"); nm=$m
    done
    same=identical
    for f in stdout stderr out.txt; do
        cmp -s "$scratch/base/$f" "$scratch/new/$f" || same="DIFFERENT($f)"
    done
    printf '%-22s %10s %10s %10s %10s %9.1f %9.1f %s\n' "$wl" \
        "$(printf '%s\n' "${bt[@]}" | sort -g | head -1)" "$(printf '%s\n' "${bt[@]}" | median)" \
        "$(printf '%s\n' "${nt[@]}" | sort -g | head -1)" "$(printf '%s\n' "${nt[@]}" | median)" \
        "$(awk "BEGIN{print $bm/1024}")" "$(awk "BEGIN{print $nm/1024}")" "$same"
done
