#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every target for SECONDS, all
# at the same time (one core each). Not part of the test suite.
#
# Usage: tests/fuzz/run.sh SECONDS [BUILD_DIR]
#
# The corpus of each target is kept in BUILD_DIR/fuzz/corpus/TARGET and
# grows from run to run; it is seeded with every small file of examples/ and
# tests/golden/cases/. Crashes, hangs and sanitizer reports are written to
# BUILD_DIR/fuzz/artifacts/TARGET/ and logged in BUILD_DIR/fuzz/TARGET.log.
# Prints the executions per target; exits 1 when any target found a fault.
set -euo pipefail
secs=${1:?usage: run.sh SECONDS [BUILD_DIR]}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$root/build-fuzz}
targets=(settings_fuzz spectrum_fuzz grid_fuzz site_fuzz)

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DDFESCAN_FUZZ=ON -DDFESCAN_TESTS=OFF -DDFESCAN_BENCH=OFF >/dev/null
cmake --build "$build" -j 4 --target "${targets[@]}"

work=$build/fuzz
seeds=$work/seeds
rm -rf -- "$seeds"
mkdir -p -- "$seeds"
# Every small file of the examples and golden cases seeds every target: the
# readers must cope with each other's files too.
n=0
while IFS= read -r -d '' f; do
    n=$((n + 1))
    cp -- "$f" "$seeds/seed-$n"
done < <(find "$root/examples" "$root/tests/golden/cases" -type f -size -64k -print0)

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
pids=()
for t in "${targets[@]}"; do
    mkdir -p -- "$work/corpus/$t" "$work/artifacts/$t"
    dict=()
    [[ $t == settings_fuzz ]] && dict=(-dict="$root/tests/fuzz/settings.dict")
    "$build/tests/fuzz/$t" -max_total_time="$secs" -max_len=16384 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
        -artifact_prefix="$work/artifacts/$t/" "$work/corpus/$t" "$seeds" \
        >"$work/$t.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || status=1
done
for t in "${targets[@]}"; do
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || true)
    found=$(find "$work/artifacts/$t" -type f | wc -l)
    echo "$t: ${runs:-?} executions, $found artifacts"
done
exit $status
