#!/usr/bin/env bash
# A run stopped by SIGINT or SIGTERM ends at once with 130 or 143, and its
# output file holds only whole lines (each record is one line). With
# --surface the rows are left in FILE.partial, header first, then the rows of
# whole demographic points (20 rows each in the example).
# Usage: signal_test.sh BIN EXAMPLE_DIR
set -u
bin=$(realpath "$1")
ex=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
whole_lines() {  # label file
    if [ -s "$2" ] && [ "$(tail -c 1 "$2" | od -An -c | tr -d ' ')" != '\n' ]; then
        echo "FAIL: $1 left a partial last line in $(basename "$2")"
        fail=1
    fi
}
for sig in INT TERM; do
    want=$([ $sig = INT ] && echo 130 || echo 143)
    rm -f "$work"/out.txt "$work"/surf.tsv* "$work/log"
    "$bin" --threads 1 --surface "$work/surf.tsv" "$ex/settings.txt" "$work/out.txt" \
        "$ex/selected.sfs" "$ex/neutral.sfs" >"$work/log" 2>/dev/null &
    pid=$!
    # Stopped as soon as the surface holds the rows of a first demographic
    # point (at most 20 s), so that the stop falls while later rows are
    # computed, however fast the machine.
    for _ in $(seq 1000); do
        [ -f "$work/surf.tsv.partial" ] && [ "$(wc -l < "$work/surf.tsv.partial")" -gt 1 ] && break
        sleep 0.02
    done
    kill -s $sig $pid
    wait $pid
    rc=$?
    if [ $rc -ne $want ]; then
        echo "FAIL: SIG$sig gave status $rc, expected $want"
        fail=1
    fi
    for f in "$work/out.txt" "$work/log" "$work/surf.tsv.partial"; do whole_lines "SIG$sig" "$f"; done
    [ -s "$work/log" ] || { echo "FAIL: SIG$sig: no progress line reached the log"; fail=1; }
    [ ! -e "$work/surf.tsv" ] || { echo "FAIL: SIG$sig: a stopped run renamed its surface file"; fail=1; }
    if [ "$(head -n 1 "$work/surf.tsv.partial" 2>/dev/null | cut -f 1,11)" != "$(printf 'resample\tLL')" ] ||
        awk -F '\t' 'NF != 11' "$work/surf.tsv.partial" | grep -q . ||
        [ $(( $(wc -l < "$work/surf.tsv.partial") % 20 )) -ne 1 ]; then
        echo "FAIL: SIG$sig: surf.tsv.partial is not a header and the rows of whole demographic points"
        fail=1
    fi
done
[ $fail -eq 0 ] && echo "PASS signals"
exit $fail
