#!/usr/bin/env bash
# Renders the figure for a small report table and checks that the PNG
# exists with the size in pixels that dfescan-plot promises (1200 x 500).
# Exit 77 (skipped) only when the script's Python has no matplotlib.
set -euo pipefail
plot=$1
table=$2
python=$(head -n 1 "$plot" | sed 's/^#!//')
if ! "$python" -c 'import matplotlib' 2>/dev/null; then
    echo "matplotlib is not installed for $python: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$plot" "$table" "$work/figure.png"
size=$("$python" - "$work/figure.png" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))
PY
)
if [ "$size" != "1200x500" ]; then
    echo "FAIL: figure is $size, expected 1200x500"
    exit 1
fi
# A table that is not a report table: status 1 and a message.
printf 'not a table\n' > "$work/bad.tsv"
if "$plot" "$work/bad.tsv" "$work/bad.png" 2> "$work/err"; then
    echo "FAIL: a bad table was accepted"
    exit 1
fi
grep -q "is not a dfescan-report table" "$work/err"
[ ! -e "$work/bad.png" ]
echo "figure $size"
