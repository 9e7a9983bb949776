#!/usr/bin/env bash
# Runs one golden command-line case against the program and compares its
# outputs byte for byte.
#
# Usage: run_case.sh BIN CASE_DIR [THREADS]
#   THREADS  runs the program with --threads THREADS; its outputs must not
#            depend on it
#
# A case folder holds
#   args             one argument per line (names relative to the case folder)
#   input files      whatever the arguments name
#   expected.stdout  compared exactly (required)
#   expected.rc      exit status (required)
#   expected.stderr  compared exactly, when present
#   expected.files/  each file compared with the file of that name the run left
#   expected.absent  names, one per line, that must not exist (or be empty)
# Only the elapsed-time line is normalised. On a mismatch the actual output
# is written beside the expectation as <name>.new and the first differing
# lines are printed.
set -u
BIN=$(realpath -- "$1")
CASE=$(realpath -- "$2")
opts=()
[[ $# -ge 3 ]] && opts=(--threads "$3")
name=$(basename -- "$CASE")
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cp -a -- "$CASE"/. "$work"/
rm -rf -- "$work"/expected.* "$work"/*.new

args=()
while IFS= read -r line || [[ -n $line ]]; do args+=("$line"); done <"$CASE/args"
(cd -- "$work" && exec "$BIN" "${opts[@]}" "${args[@]}" </dev/null >"$work/.stdout" 2>"$work/.stderr")
rc=$?

norm() { sed -e 's/^Total time was [-0-9.e+]* sec$/Total time was <elapsed> sec/' -- "$1"; }
fail=0
compare() {  # label expected actual
    if ! diff -q <(norm "$2") <(norm "$3") >/dev/null; then
        echo "FAIL $name: $1 differs (< expected, > actual)"
        diff <(norm "$2") <(norm "$3") | head -n 12
        cp -- "$3" "$2.new"
        fail=1
    fi
}
compare stdout "$CASE/expected.stdout" "$work/.stdout"
[[ -f $CASE/expected.stderr ]] && compare stderr "$CASE/expected.stderr" "$work/.stderr"
want=$(tr -d ' \t\r\n' <"$CASE/expected.rc")
if [[ $want != "$rc" ]]; then
    echo "FAIL $name: exit status $rc, expected $want"
    fail=1
fi
if [[ -d $CASE/expected.files ]]; then
    for f in "$CASE"/expected.files/*; do
        [[ -f $f && $f != *.new ]] || continue
        rel=$(basename -- "$f")
        if [[ ! -f $work/$rel ]]; then
            echo "FAIL $name: file $rel missing"
            fail=1
        else
            compare "file $rel" "$f" "$work/$rel"
        fi
    done
fi
if [[ -f $CASE/expected.absent ]]; then
    while IFS= read -r rel || [[ -n $rel ]]; do
        [[ -n $rel ]] || continue
        if [[ -s $work/$rel ]]; then
            echo "FAIL $name: $rel should be absent or empty"
            fail=1
        fi
    done <"$CASE/expected.absent"
fi
[[ $fail -eq 0 ]] && echo "PASS $name"
exit $fail
