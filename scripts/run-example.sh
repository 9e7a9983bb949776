#!/usr/bin/env bash
# Installs what is missing, builds the program and runs the bundled example
# fit. The result file is written to results/example-fit.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build -DDFESCAN_TESTS=OFF -DDFESCAN_BENCH=OFF
mkdir -p results
ex=examples/fit
build/dfescan "$ex/settings.txt" results/example-fit.txt "$ex/selected.sfs" "$ex/neutral.sfs" \
    > results/example-fit.log 2> results/example-fit.stderr
tail -n 4 results/example-fit.log
echo "Result file: $root/results/example-fit.txt (progress log: results/example-fit.log)"
