#!/usr/bin/env bash
# Peak memory of a resume from a checkpoint: for each binary, a fresh run
# that writes a checkpoint of many demographic points (300 points of 400
# evaluations each, with --surface, about 20 MB), then the same command line
# again, which replays every record. Prints the checkpoint's size and the
# peak resident memory (GNU time, maximum RSS) of both runs, and checks that
# the resume writes what the fresh run wrote.
#
# Usage: bench/resume_memory.sh BIN [BIN...]
#   e.g. bench/resume_memory.sh build-base/dfescan build/dfescan
# Environment: DFESCAN_MPI="mpirun -np 4 build/dfescan-mpi" (the binary last) measures rank 0
#   of a run over ranks as well (its peak is the largest of the processes).
set -u
if [ ! -x /usr/bin/time ]; then
    echo "resume_memory.sh needs /usr/bin/time (Debian package: time)" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
labels=("$@")
bins=()
for bin in "$@"; do bins+=("$(realpath "$bin")"); done
mpi=()
if [ -n "${DFESCAN_MPI:-}" ]; then
    read -r -a mpi <<<"$DFESCAN_MPI"
    mpi[-1]=$(realpath "${mpi[-1]}")
    # mpirun refuses to start as root unless told twice.
    [ "$(id -u)" = 0 ] && mpi=(env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "${mpi[@]}")
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$here/ranks/neutral.sfs" "$scratch/neutral.sfs"
cp "$here/ranks/selected.sfs" "$scratch/selected.sfs"
samplesize=$(wc -w <"$scratch/neutral.sfs")
# Two point masses on a 20 x 20 grid at each of 10 x 30 two-epoch
# histories: cheap points with long records.
cat >"$scratch/settings.txt" <<EOF2
fixed = 1
poisson = 1
samplesize = $samplesize
Ne = 40
THETA = 200
tdiv = 4
num_epochs = 2
TAU = 0.05 0.3 29
OMEGA = 0.5 1 9
distrib = 2
P 0 0.4 19
P -50 -10 19
read_in_snps = 1
run_type = 1
input_grids = 0
output_grids = 0
num_iters = 1
EOF2
cd "$scratch" || exit 1
args=(--threads 1 --surface surf.tsv --checkpoint ck settings.txt out.txt selected.sfs neutral.sfs)
mask() { sed 's/^Total time was .* sec$/Total time was <elapsed> sec/' "$1"; }

printf '%-40s %12s %12s %12s %s\n' binary checkpoint_MB fresh_MB resume_MB outputs
measure() {  # label, command...
    local label=$1
    shift
    rm -f ck surf.tsv out.txt
    /usr/bin/time -f %M -o fresh.txt "$@" "${args[@]}" >fresh.out 2>/dev/null || echo "$label: fresh run failed" >&2
    cp out.txt fresh.txt.out
    /usr/bin/time -f %M -o resume.txt "$@" "${args[@]}" >resume.out 2>/dev/null || echo "$label: resume failed" >&2
    local same=identical
    cmp -s <(mask fresh.out) <(mask resume.out) || same=DIFFERENT
    cmp -s out.txt fresh.txt.out || same=DIFFERENT
    printf '%-40s %12.1f %12.1f %12.1f %s\n' "$label" "$(awk "BEGIN{print $(stat -c %s ck)/1048576}")" \
        "$(awk "BEGIN{print $(tail -n 1 fresh.txt)/1024}")" "$(awk "BEGIN{print $(tail -n 1 resume.txt)/1024}")" "$same"
}
for i in "${!bins[@]}"; do
    measure "${labels[$i]}" "${bins[$i]}"
done
if [ -n "${DFESCAN_MPI:-}" ]; then
    measure "$DFESCAN_MPI" "${mpi[@]}"
fi
