#!/usr/bin/env bash
# Wall times of one demographic grid (bench/ranks/GRID.txt) with dfescan on
# one thread, dfescan on N threads (worker processes over the points), and
# dfescan-mpi at each split K x N, with the speed-up against one thread;
# every run's outputs must be the bytes of the one-thread run. Each figure
# is given with the machine's load average (uptime) when the run began.
#
# Usage: bench/ranks.sh DFESCAN DFESCAN_MPI GRID THREADS SPLIT...
#   GRID     grid60, grid60-gamma, grid90-gamma, grid150, grid400-neutral or
#            grid1600-neutral
#   THREADS  threads of the threaded dfescan runs, several separated by
#            commas (8,15); 0 skips them
#   SPLIT    KxN: K ranks of N threads each (every rank computes points,
#            rank 0 in a worker process of its own)
# Environment:
#   REPEAT=R  runs every configuration but the one-thread run R times, in
#             turn (paired runs on a shared machine), and prints the median
#             of each beside every run
#   OTHER_MPI=BIN  runs every split with this dfescan-mpi too (another
#             build, to compare with), labelled "other"
# For dfescan-mpi runs it also prints the share of the search's time the
# computing processes were idle (from the count DFESCAN_POINT_TALLY asks for:
# 1 - held seconds / (processes x search seconds)).
set -u
bin=$(realpath "$1")
mpibin=$(realpath "$2")
grid=$3
threads=$4
shift 4
repeat=${REPEAT:-1}
here=$(cd "$(dirname "$0")/ranks" && pwd)
if [ "$(id -u)" = 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
args=("$here/$grid.txt" out.txt "$here/selected.sfs" "$here/neutral.sfs")
norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$1"; }
load() { awk '{ print $1 }' /proc/loadavg; }

timed() {  # label, command...: runs it, prints the wall time and speed-up
    local label=$1
    shift
    local t0 t1 l
    l=$(load)
    rm -f tally
    t0=$(date +%s.%N)
    DFESCAN_POINT_TALLY="$work/tally" "$@" "${args[@]}" >stdout 2>stderr
    t1=$(date +%s.%N)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    local idle=""
    if [ -s tally ]; then
        idle=$(awk '$1 == "searching" { s = $2; next } $1 == "point" { next } { n++; busy += $3 }
                    END { if (s > 0) printf "  idle %.1f%%", 100 * (1 - busy / (n * s)) }' tally)
    fi
    if [ -n "${base:-}" ]; then
        printf '%-28s %8.2f s  x%.2f  load %s%s\n' "$label" "$wall" \
            "$(awk -v a="$base" -v b="$wall" 'BEGIN { print a / b }')" "$l" "$idle"
        if ! cmp -s <(norm ref.stdout) <(norm stdout) || ! cmp -s ref.stderr stderr || ! cmp -s ref.out out.txt; then
            echo "  outputs differ from the one-thread run"
        fi
        walls[$label]="${walls[$label]:-} $wall"
    else
        base=$wall
        printf '%-28s %8.2f s  load %s\n' "$label" "$wall" "$l"
        cp stdout ref.stdout
        cp stderr ref.stderr
        cp out.txt ref.out
    fi
}

declare -A walls
echo "$grid ($(nproc) cores)"
timed "dfescan --threads 1" "$bin" --threads 1
for ((i = 1; i <= repeat; i++)); do
    for t in ${threads//,/ }; do
        [ "$t" -gt 0 ] && timed "dfescan --threads $t" "$bin" --threads "$t"
    done
    for split in "$@"; do
        k=${split%x*}
        n=${split#*x}
        timed "dfescan-mpi ${k}x${n}" mpirun --quiet --oversubscribe -np "$k" "$mpibin" --threads "$n"
        if [ -n "${OTHER_MPI:-}" ]; then
            timed "other dfescan-mpi ${k}x${n}" mpirun --quiet --oversubscribe -np "$k" "$OTHER_MPI" --threads "$n"
        fi
    done
done
if [ "$repeat" -gt 1 ]; then
    echo "medians of $repeat runs (one-thread time $(printf '%.2f' "$base") s):"
    for label in "${!walls[@]}"; do
        m=$(tr ' ' '\n' <<<"${walls[$label]}" | grep . | sort -g |
            awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
        printf '  %-28s %8.2f s  x%.2f\n' "$label" "$m" "$(awk -v a="$base" -v b="$m" 'BEGIN { print a / b }')"
    done | sort
fi
