#!/usr/bin/env bash
# Renders the figure for a small report table and checks that the PNG
# exists with the size in pixels that dfescan-plot promises (1200 x 500);
# with the profile section of five profiles after the table, 1200 x
# (500 + 2 x 340), two rows of profile panels.
# Exit 77 (skipped) only when the script's Python has no matplotlib.
set -euo pipefail
plot=$1
table=$2
profiles_section=${3:-}
python=$(head -n 1 "$plot" | sed 's/^#!//')
if ! "$python" -c 'import matplotlib' 2>/dev/null; then
    echo "matplotlib is not installed for $python: skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$plot" "$table" "$work/figure.png"
png_size() {
    "$python" - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", data[16:24]))
PY
}
size=$(png_size "$work/figure.png")
if [ "$size" != "1200x500" ]; then
    echo "FAIL: figure is $size, expected 1200x500"
    exit 1
fi
if [ -n "$profiles_section" ]; then
    cat "$table" "$profiles_section" > "$work/profiles.tsv"
    "$plot" "$work/profiles.tsv" "$work/profiles.png"
    psize=$(png_size "$work/profiles.png")
    if [ "$psize" != "1200x1180" ]; then
        echo "FAIL: figure with profiles is $psize, expected 1200x1180"
        exit 1
    fi
fi
# A table with refined rows (--refine) draws them: without those rows the
# figure is another one.
if grep -q $'^\(refined\|dfe_refined\)\t' "$table"; then
    grep -v $'^\(refined\|dfe_refined\)\t' "$table" > "$work/grid_only.tsv"
    "$plot" "$work/grid_only.tsv" "$work/grid_only.png"
    if cmp -s "$work/figure.png" "$work/grid_only.png"; then
        echo "FAIL: the refined rows changed nothing in the figure"
        exit 1
    fi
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
