#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: in a
# normal Release build and in an AddressSanitizer + UndefinedBehaviorSanitizer
# build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

echo "== Release build"
bash scripts/build.sh build-tests -DDFESCAN_TESTS=ON -DDFESCAN_BENCH=ON
(cd build-tests && ctest --output-on-failure -j "$jobs")

echo "== Sanitizer build (address + undefined)"
bash scripts/build.sh build-sanitize -DDFESCAN_SANITIZE=ON -DDFESCAN_TESTS=ON -DDFESCAN_BENCH=OFF
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs")
