#!/usr/bin/env bash
# dfescan --threads N with worker processes: a worker that dies ends the run
# with a message and status 1 (never a hang, never status 0); SIGTERM to the
# run alone, or SIGKILL, leaves no worker behind.
# Usage: local_workers_test.sh DFESCAN EXAMPLE_DIR
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../../support/background_run.sh"
bin=$(realpath "$1")
ex=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
failed() { echo "FAIL: $*"; fail=1; }
# The example's grid of 16 points on a finer frequency grid, so that the
# points take long enough to be interrupted.
sed -e 's/^Ne = .*/Ne = 200/' "$ex/settings.txt" >settings.txt
args=(settings.txt out.txt "$ex/selected.sfs" "$ex/neutral.sfs")

# Starts the run on 3 threads and waits until its first point is replayed;
# sets pid and workers.
start() {
    "$bin" --threads 3 "${args[@]}" >stdout 2>stderr &
    pid=$!
    for _ in $(seq 1000); do
        grep -q 'LL=' stdout 2>/dev/null && break
        sleep 0.02
    done
    workers=($(pgrep -P $pid))
}
# True when every process of "${workers[@]}" has ended within half a second,
# well before a worker finishes its point (a zombie that no one reaps counts
# as ended).
workers_gone() {
    for _ in $(seq 10); do
        local alive=0
        for w in "${workers[@]}"; do
            [ -e /proc/$w ] && [ "$(awk '{print $3}' /proc/$w/stat 2>/dev/null)" != Z ] && alive=1
        done
        [ $alive -eq 0 ] && return 0
        sleep 0.05
    done
    return 1
}

rc=
start
[ ${#workers[@]} -eq 3 ] || failed "expected 3 worker processes, found ${#workers[@]}"
kill -9 "${workers[1]}"
finish
[ $rc -eq 1 ] || failed "a killed worker gave status $rc, expected 1"
grep -q '^Error: worker process [0-9] of --threads ended before its work was done: it was ended by signal 9$' stdout ||
    failed "a killed worker was not reported: $(tail -n 1 stdout)"
workers_gone || failed "workers left behind after a worker was killed"

for sig in TERM KILL; do
    rc=
    want=$([ $sig = TERM ] && echo 143 || echo 137)
    start
    kill -s $sig $pid
    finish
    [ $rc -eq $want ] || failed "SIG$sig to the run gave status $rc, expected $want"
    workers_gone || failed "SIG$sig to the run left its workers running"
done
[ $fail -eq 0 ] && echo "PASS local workers"
exit $fail
