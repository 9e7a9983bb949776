#!/usr/bin/env bash
# A run stopped by SIGINT or SIGTERM ends at once with 130 or 143, and its
# output file holds only whole lines (each record is one line).
# Usage: signal_test.sh BIN EXAMPLE_DIR
set -u
bin=$(realpath "$1")
ex=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
for sig in INT TERM; do
    want=$([ $sig = INT ] && echo 130 || echo 143)
    rm -f "$work/out.txt" "$work/log"
    "$bin" --threads 1 "$ex/settings.txt" "$work/out.txt" "$ex/selected.sfs" "$ex/neutral.sfs" \
        >"$work/log" 2>/dev/null &
    pid=$!
    # Stop it once its first progress line is out: the run has many more to
    # go, however fast the machine.
    for ((i = 0; i < 400; i++)); do
        [ -s "$work/log" ] && break
        sleep 0.05
    done
    kill -s $sig $pid
    wait $pid
    rc=$?
    if [ $rc -ne $want ]; then
        echo "FAIL: SIG$sig gave status $rc, expected $want"
        fail=1
    fi
    for f in "$work/out.txt" "$work/log"; do
        if [ -s "$f" ] && [ "$(tail -c 1 "$f" | od -An -c | tr -d ' ')" != '\n' ]; then
            echo "FAIL: SIG$sig left a partial last line in $(basename "$f")"
            fail=1
        fi
    done
    [ -s "$work/log" ] || { echo "FAIL: SIG$sig: no progress line reached the log"; fail=1; }
done
[ $fail -eq 0 ] && echo "PASS signals"
exit $fail
