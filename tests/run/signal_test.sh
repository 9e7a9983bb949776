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
# Each stop once without options and once with --surface.
for surface in "" "--surface $work/surf.tsv"; do
for sig in INT TERM; do
    want=$([ $sig = INT ] && echo 130 || echo 143)
    label="SIG$sig${surface:+ with --surface}"
    rm -f "$work"/out.txt "$work"/surf.tsv* "$work/log"
    # shellcheck disable=SC2086
    "$bin" --threads 1 $surface "$ex/settings.txt" "$work/out.txt" \
        "$ex/selected.sfs" "$ex/neutral.sfs" >"$work/log" 2>/dev/null &
    pid=$!
    # Stopped as soon as the first demographic point is done (its rows are
    # in the surface file; without one, its first progress line is out), so
    # that the stop falls while later points are computed, however fast the
    # machine; at most 20 s.
    for _ in $(seq 1000); do
        if [ -n "$surface" ]; then
            [ -f "$work/surf.tsv.partial" ] && [ "$(wc -l < "$work/surf.tsv.partial")" -gt 1 ] && break
        else
            [ -s "$work/log" ] && break
        fi
        sleep 0.02
    done
    kill -s $sig $pid
    wait $pid
    rc=$?
    if [ $rc -ne $want ]; then
        echo "FAIL: $label gave status $rc, expected $want"
        fail=1
    fi
    for f in "$work/out.txt" "$work/log" "$work/surf.tsv.partial"; do whole_lines "$label" "$f"; done
    [ -s "$work/log" ] || { echo "FAIL: $label: no progress line reached the log"; fail=1; }
    [ -n "$surface" ] || continue
    [ ! -e "$work/surf.tsv" ] || { echo "FAIL: $label: a stopped run renamed its surface file"; fail=1; }
    if [ "$(head -n 1 "$work/surf.tsv.partial" 2>/dev/null | cut -f 1,11)" != "$(printf 'resample\tLL')" ] ||
        awk -F '\t' 'NF != 11' "$work/surf.tsv.partial" | grep -q . ||
        [ $(( $(wc -l < "$work/surf.tsv.partial") % 20 )) -ne 1 ]; then
        echo "FAIL: $label: surf.tsv.partial is not a header and the rows of whole demographic points"
        fail=1
    fi
done
done
[ $fail -eq 0 ] && echo "PASS signals"
exit $fail
