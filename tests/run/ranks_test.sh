#!/usr/bin/env bash
# dfescan-mpi under mpirun: a rank that dies ends the run with a non-zero
# status (never a hang), and so does a rank that stops, through the
# watchdog (but points of very different cost do not); rank 0 computes
# points too; SIGINT and SIGTERM sent to every rank of the job end it with 130
# and 143, and with mpirun's 1 when mpirun has them too, with a line that
# says so; a run stopped through mpirun resumes from its checkpoint to the
# bytes of dfescan --threads 1.
# Usage: ranks_test.sh DFESCAN DFESCAN_MPI EXAMPLE_DIR
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/background_run.sh"
bin=$(realpath "$1")
mpibin=$(realpath "$2")
ex=$(realpath "$3")
if [ "$(id -u)" = 0 ]; then
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
failed() { echo "FAIL: $*"; fail=1; }
cp "$ex/settings.txt" "$ex/selected.sfs" "$ex/neutral.sfs" .
args=(settings.txt out.txt selected.sfs neutral.sfs)

# Starts the run in the background on 3 ranks and waits until its first
# progress line has arrived; sets pid.
start() {
    rm -f stdout
    mpirun --quiet --oversubscribe -np 3 "$mpibin" --threads 1 "$@" "${args[@]}" >stdout 2>stderr &
    pid=$!
    for _ in $(seq 200); do
        grep -q 'LL=' stdout 2>/dev/null && return
        sleep 0.05
    done
}

start
ranks=($(pgrep -P $pid))
[ ${#ranks[@]} -eq 3 ] || failed "expected 3 ranks under mpirun, found ${#ranks[@]}"
kill -9 "${ranks[2]}"
finish
[ $rc -ne 0 ] && [ $rc -ne 999 ] || failed "a killed rank gave status $rc"

# Sent to the ranks, the signal gives the status; sent to mpirun as well,
# mpirun ends with 1 of its own, and the line on standard error tells the
# stop from an error.
for sig in INT TERM; do
    for to in ranks both; do
        want=$([ $to = both ] && echo 1 || ([ $sig = INT ] && echo 130 || echo 143))
        start
        if [ $to = both ]; then kill -s $sig $pid $(pgrep -P $pid); else kill -s $sig $(pgrep -P $pid); fi
        finish
        [ $rc -eq $want ] || failed "SIG$sig to the $to gave status $rc, expected $want"
        grep -q "^Stopped by SIG$sig\$" stderr ||
            failed "SIG$sig to the $to: no line saying so (standard error: $(head -c 400 stderr))"
        [ "$(tail -c 1 out.txt | od -An -c | tr -d ' ')" = '\n' ] || [ ! -s out.txt ] ||
            failed "SIG$sig left a partial last line in the output file"
    done
done

"$bin" --threads 1 "${args[@]}" >ref.stdout 2>ref.stderr
cp out.txt ref.out
rm -f ck
start --checkpoint ck
kill -s TERM $pid
finish
[ -s ck ] || failed "no checkpoint after the stop"
mpirun --quiet --oversubscribe -np 4 "$mpibin" --checkpoint ck "${args[@]}" >stdout 2>stderr ||
    failed "the resumed run failed"
norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' "$1"; }
cmp -s <(norm ref.stdout) <(norm stdout) || failed "the resumed run's standard output differs"
cmp -s ref.stderr stderr || failed "the resumed run's standard error differs"
cmp -s ref.out out.txt || failed "the resumed run's output file differs"

# A rank stopped (a frozen node): with a short watchdog the run ends with a
# message naming the rank and the point, and resumes to the same bytes. The
# watchdog of 3 seconds stays well above a point's time on a loaded machine,
# so that only the stopped rank is named.
rm -f ck
# stop_rank N: stops rank N of the running job, as a frozen node would;
# unstopped_finish waits for the job, then ends that rank should it be left.
stop_rank() {
    stopped=
    for r in $(pgrep -P $pid); do
        tr '\0' '\n' <"/proc/$r/environ" | grep -qx "OMPI_COMM_WORLD_RANK=$1" && stopped=$r
    done
    [ -n "$stopped" ] && kill -STOP "$stopped"
}
unstopped_finish() {
    finish
    [ -n "$stopped" ] && tr '\0' ' ' <"/proc/$stopped/cmdline" 2>/dev/null | grep -qF "$mpibin" &&
        kill -9 "$stopped"
}
start --watchdog 3 --checkpoint ck
stop_rank 1
unstopped_finish
# The run ends with 1; mpirun tearing down the stopped process may report its
# end instead (see below), but never success.
[ $rc -ne 0 ] || failed "a stopped rank with --watchdog 3 gave status 0"
[ $rc -eq 1 ] || echo "note: a stopped rank: mpirun's status was $rc"
grep -q "^Error: process 1 has not returned demographic point [0-9]* of search 0 (OMEGA = " stdout ||
    failed "no message naming the stopped rank and its point"
mpirun --quiet --oversubscribe -np 3 "$mpibin" --checkpoint ck "${args[@]}" >stdout 2>stderr ||
    failed "the run resumed after the watchdog failed"
cmp -s <(norm ref.stdout) <(norm stdout) || failed "the resume after the watchdog: standard output differs"
cmp -s ref.out out.txt || failed "the resume after the watchdog: the output file differs"

# A rank stopped while it has no point (a fixed demography keeps every rank
# but 0 idle): the run's outputs are complete, and rank 0 ends the job with
# them and a warning naming the rank, instead of waiting for it. The status
# is mpirun's as it tears down a job holding a stopped process: 0 as a rule,
# but some teardowns report the stopped process's end (139) or leave mpirun
# waiting for it until finish ends it (999), so only the outputs and the
# warning are required here.
sed 's/^TAU = .*/TAU = 0.2 0.2 1/; s/^OMEGA = .*/OMEGA = 0.5 0.5 1/; s/^P 0.2 0.5 3$/P 0.2 0.5 30/; s/^P 100 500 4$/P 100 500 40/' settings.txt >fixed.txt
args=(fixed.txt out.txt selected.sfs neutral.sfs)
"$bin" --threads 1 "${args[@]}" >fixed.stdout 2>/dev/null
cp out.txt fixed.out
start --watchdog 3
stop_rank 2
unstopped_finish
[ $rc -eq 0 ] || echo "note: an idle rank stopped: mpirun's status was $rc"
grep -q "^Warning: process 2 did not confirm the end of the run" stderr ||
    failed "an idle rank stopped: no warning naming it"
cmp -s <(norm fixed.stdout) <(norm stdout) || failed "an idle rank stopped: standard output differs"
cmp -s fixed.out out.txt || failed "an idle rank stopped: the output file differs"
args=(settings.txt out.txt selected.sfs neutral.sfs)

# Two simulated nodes that share neither memory nor a folder: rank 0 here,
# the others in node1 with their own copy of the inputs. Rank 0 writes
# everything; the other ranks leave nothing behind.
# two_nodes K: rank 0 here and K ranks in node1, over TCP.
two_nodes() {
    mpirun --quiet --oversubscribe --host localhost:2,127.0.0.1:2 --mca btl self,tcp \
        -np 1 --wdir "$work" "$mpibin" --threads 1 "${args[@]}" : \
        -np "$1" --wdir "$work/node1" "$mpibin" --threads 1 "${args[@]}" >stdout 2>stderr
}
mkdir node1
cp settings.txt selected.sfs neutral.sfs node1/
rm -f out.txt
two_nodes 3 || failed "the two-node run failed"
cmp -s <(norm ref.stdout) <(norm stdout) || failed "the two-node run's standard output differs"
cmp -s ref.out out.txt || failed "the two-node run's output file differs"
[ "$(ls node1 | tr '\n' ' ')" = "neutral.sfs selected.sfs settings.txt " ] ||
    failed "ranks other than 0 wrote into their folder: $(ls node1)"

# An input missing on the other node: the run ends with status 1 and says
# which process could not go on, and why.
rm node1/neutral.sfs
two_nodes 2
rc=$?
[ $rc -eq 1 ] || failed "a rank without its input gave status $rc"
grep -q "^Error: process [12] of the run ended before its work was done: " stdout ||
    failed "no message naming the rank that could not start"

# Another node's copy of an input that differs: refused the same way.
cp neutral.sfs node1/
sed -i '1s/.*/1000/' node1/neutral.sfs
two_nodes 2
rc=$?
[ $rc -eq 1 ] || failed "a rank with other inputs gave status $rc"
grep -q "^Error: process [12] of the run ended before its work was done: the settings or data files it read differ" stdout ||
    failed "no message naming the rank whose inputs differ"

# The other leading options: every rank computes with them, rank 0 alone
# writes the surface file and the alpha record after the search; the bytes
# are those of the serial run. A small three-epoch search keeps it short.
cat >small.txt <<'EOF2'
fixed = 1
poisson = 1
samplesize = 20
Ne = 40
THETA = 500
tdiv = 5
num_epochs = 3
TAU = 0.4 0.4 1
OMEGA = 0.5 1 1
TAU_B = 0.05 0.1 1
OMEGA_B = 0.2 0.2 1
distrib = 2
P 0 0.4 2
P -50 -10 2
read_in_snps = 1
run_type = 1
input_grids = 0
output_grids = 0
num_iters = 1
EOF2
small=(small.txt out.txt selected.sfs neutral.sfs)
for opts in "--surface surf.tsv --alpha 3000 1000" "--accurate"; do
    read -r -a o <<<"$opts"
    rm -f surf.tsv
    "$bin" --threads 1 "${o[@]}" "${small[@]}" >ref.stdout 2>ref.stderr || failed "$opts: serial run failed"
    cp out.txt ref.out
    [ -f surf.tsv ] && mv surf.tsv ref.surf
    mpirun --quiet --oversubscribe -np 3 "$mpibin" "${o[@]}" "${small[@]}" >stdout 2>stderr ||
        failed "$opts: the run on 3 ranks failed"
    cmp -s <(norm ref.stdout) <(norm stdout) || failed "$opts: standard output differs"
    cmp -s ref.stderr stderr || failed "$opts: standard error differs"
    cmp -s ref.out out.txt || failed "$opts: the output file differs"
    if [ -f ref.surf ]; then
        cmp -s ref.surf surf.tsv || failed "$opts: the surface file differs"
        rm -f ref.surf
    fi
    case $opts in
    *--alpha*) grep -q '^alpha = ' out.txt || failed "$opts: no alpha record" ;;
    esac
done

# Rank 0 computes points too: on 2 ranks both processes return points of
# the example's grid, and the bytes are those of the serial run. The count
# per process goes to a file only this variable asks for.
"$bin" --threads 1 "${args[@]}" >ref.stdout 2>/dev/null
cp out.txt ref.out
rm -f tally
DFESCAN_POINT_TALLY="$work/tally" mpirun --quiet --oversubscribe -np 2 "$mpibin" --threads 1 \
    "${args[@]}" >stdout 2>stderr || failed "the run on 2 ranks failed"
cmp -s <(norm ref.stdout) <(norm stdout) || failed "2 ranks: standard output differs"
cmp -s ref.out out.txt || failed "2 ranks: the output file differs"
read -r _ by0 _ < <(grep '^0 ' tally)
read -r _ by1 _ < <(grep '^1 ' tally)
[ "${by0:-0}" -gt 0 ] && [ "${by1:-0}" -gt 0 ] ||
    failed "2 ranks: points computed by rank 0 and rank 1: ${by0:-none} and ${by1:-none}"

# Points whose costs differ more than a hundredfold (TAU 0.01 and 4) end no
# healthy job: on 4 ranks the cheap points are back within a fraction of a
# second while the two long ones take seconds, far beyond 10 times that and
# the watchdog's 2 seconds, yet the ranks computing them send heartbeats.
sed -e 's/^Ne = .*/Ne = 800/' -e 's/^TAU = .*/TAU = 0.01 4 1/' -e 's/^OMEGA = .*/OMEGA = 0.5 1 1/' \
    small.txt >costs.txt
sed -i -e 's/^num_epochs = .*/num_epochs = 2/' -e '/^TAU_B = /d' -e '/^OMEGA_B = /d' costs.txt
costs=(costs.txt out.txt selected.sfs neutral.sfs)
"$bin" --threads 1 "${costs[@]}" >ref.stdout 2>/dev/null || failed "the serial run of costs.txt failed"
cp out.txt ref.out
mpirun --quiet --oversubscribe -np 4 "$mpibin" --threads 1 --watchdog 2 "${costs[@]}" >stdout 2>stderr ||
    failed "points of very different cost with --watchdog 2: status $?"
grep -q '^Error' stdout && failed "points of very different cost: $(grep '^Error' stdout)"
cmp -s <(norm ref.stdout) <(norm stdout) || failed "points of very different cost: standard output differs"
cmp -s ref.out out.txt || failed "points of very different cost: the output file differs"

[ $fail -eq 0 ] && echo "PASS ranks"
exit $fail
