#!/usr/bin/env bash
# --replicates under mpirun: a bootstrap over a file of spectra (and over a
# pair of files with --neutral-data) writes, on 3 ranks, the bytes of
# dfescan --threads 1 (the output file and standard output but the elapsed
# time).
# Usage: replicates_ranks_test.sh DFESCAN DFESCAN_MPI
set -u
bin=$(realpath "$1")
mpibin=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# A search over a 2 x 2 demographic grid and nine point masses, three resamples.
printf 'fixed = 1\npoisson = 1\nsamplesize = 4\nNe = 20\nTHETA = 50\ntdiv = 2\nnum_epochs = 2\nTAU = 0.05 0.4 1\nOMEGA = 0.3 1 1\ndistrib = 1\nP -8 0 8\nread_in_snps = 1\nrun_type = 3\ninput_grids = 0\noutput_grids = 0\nnum_iters = 3\n' >settings.txt
printf '60 30 20 100\n' >neut.sfs
printf '30 12 7 50\n' >snp.sfs
printf '# three replicates\n30 12 7 50\n10 2 1 5\n80 40 30 150\n' >boot.sfs
printf '60 30 20 100\n25 20 6 40\n90 31 22 170\n' >neut.boot
norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$1"; }
if [ "$(id -u)" = 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
fail=0
# One spectrum, and two (--neutral-data: the neutral resamples travel too).
for opts in "--replicates boot.sfs" "--neutral-data 1000 2000 --replicates boot.sfs neut.boot"; do
    read -r -a args <<<"--threads 1 $opts settings.txt"
    "$bin" "${args[@]}" serial.txt snp.sfs neut.sfs >serial.stdout 2>/dev/null ||
        { echo "FAIL: serial run ($opts)"; fail=1; continue; }
    mpirun --quiet --oversubscribe -np 3 "$mpibin" "${args[@]}" ranks.txt snp.sfs neut.sfs >ranks.stdout 2>/dev/null ||
        { echo "FAIL: run on 3 ranks ($opts)"; fail=1; continue; }
    cmp -s serial.txt ranks.txt || { echo "FAIL: output files differ ($opts)"; diff serial.txt ranks.txt | head; fail=1; }
    sed -i 's/ranks\.txt/serial.txt/' ranks.stdout
    diff -q <(norm serial.stdout) <(norm ranks.stdout) >/dev/null ||
        { echo "FAIL: standard output differs ($opts)"; diff <(norm serial.stdout) <(norm ranks.stdout) | head; fail=1; }
    grep -q '^PARAM' serial.txt || { echo "FAIL: no bootstrap table ($opts)"; fail=1; }
done
exit $fail
