#!/usr/bin/env bash
# Every program and tool answers --help with its usage and --version with
# its name and the project's version, both on standard output with status 0.
# Usage: help_version_test.sh VERSION BIN...
set -u
version=$1
shift
fail=0
for bin in "$@"; do
    name=$(basename "$bin")
    out=$("$bin" --help 2>/dev/null)
    rc=$?
    if [ $rc -ne 0 ] || [ "${out#Usage:}" = "$out" ]; then
        echo "FAIL: $name --help: status $rc, output begins: ${out:0:60}"
        fail=1
    fi
    out=$("$bin" --version 2>/dev/null)
    rc=$?
    if [ $rc -ne 0 ] || [ "$out" != "$name $version" ]; then
        echo "FAIL: $name --version: status $rc, output: $out (expected: $name $version)"
        fail=1
    fi
done
[ $fail -eq 0 ] && echo "PASS: --help and --version of $#"
exit $fail
