#!/usr/bin/env bash
# An install of the build tree into a temporary prefix holds every program
# and tool the build made, each executable, under PREFIX/bin.
# Usage: install_test.sh CMAKE BUILD_DIR NAME...
set -u
cmake=$1
build=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix/.log" 2>&1; then
    echo "FAIL: cmake --install failed:"
    cat "$prefix/.log"
    exit 1
fi
fail=0
for name in "$@"; do
    if [ ! -f "$prefix/bin/$name" ] || [ ! -x "$prefix/bin/$name" ]; then
        echo "FAIL: $name is not installed as an executable in bin/"
        fail=1
    fi
done
# Nothing else: no test or benchmark program goes with the install.
extra=$(cd "$prefix/bin" && ls | grep -vxF -f <(printf '%s\n' "$@"))
if [ -n "$extra" ]; then
    echo "FAIL: installed besides the programs: $extra"
    fail=1
fi
[ $fail -eq 0 ] && echo "PASS: installed $*"
exit $fail
