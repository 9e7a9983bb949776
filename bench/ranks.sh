#!/usr/bin/env bash
# Wall times of one demographic grid (bench/ranks/GRID.txt) with dfescan on
# one thread, dfescan on N threads (worker processes over the points), and
# dfescan-mpi at each split K x N, with the speed-up against one thread;
# every run's outputs must be the bytes of the one-thread run.
#
# Usage: bench/ranks.sh DFESCAN DFESCAN_MPI GRID THREADS SPLIT...
#   GRID     grid60, grid60-gamma, grid150, grid400-neutral or grid1600-neutral
#   THREADS  threads of the threaded dfescan runs, several separated by
#            commas (8,15); 0 skips them
#   SPLIT    KxN: K ranks of N threads each (rank 0 hands out the points and
#            replays them; K - 1 ranks compute)
set -u
bin=$(realpath "$1")
mpibin=$(realpath "$2")
grid=$3
threads=$4
shift 4
here=$(cd "$(dirname "$0")/ranks" && pwd)
if [ "$(id -u)" = 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
args=("$here/$grid.txt" out.txt "$here/selected.sfs" "$here/neutral.sfs")
norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$1"; }

timed() {  # label, command...: runs it, prints the wall time and speed-up
    local label=$1
    shift
    local t0 t1
    t0=$(date +%s.%N)
    "$@" "${args[@]}" >stdout 2>stderr
    t1=$(date +%s.%N)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [ -n "${base:-}" ]; then
        printf '%-28s %8.2f s  x%.2f\n' "$label" "$wall" "$(awk -v a="$base" -v b="$wall" 'BEGIN { print a / b }')"
        if ! cmp -s <(norm ref.stdout) <(norm stdout) || ! cmp -s ref.stderr stderr || ! cmp -s ref.out out.txt; then
            echo "  outputs differ from the one-thread run"
        fi
    else
        base=$wall
        printf '%-28s %8.2f s\n' "$label" "$wall"
        cp stdout ref.stdout
        cp stderr ref.stderr
        cp out.txt ref.out
    fi
}

echo "$grid ($(nproc) cores)"
timed "dfescan --threads 1" "$bin" --threads 1
for t in ${threads//,/ }; do
    [ "$t" -gt 0 ] && timed "dfescan --threads $t" "$bin" --threads "$t"
done
for split in "$@"; do
    k=${split%x*}
    n=${split#*x}
    timed "dfescan-mpi ${k}x${n}" mpirun --quiet --oversubscribe -np "$k" "$mpibin" --threads "$n"
done
