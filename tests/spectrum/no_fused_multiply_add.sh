#!/usr/bin/env bash
# The library holds no fused multiply-add instruction: every printed digit
# comes from separately rounded products and sums, also in the lane kernels
# compiled for AVX2 and AVX-512.
# Usage: no_fused_multiply_add.sh LIBRARY
set -u
if ! command -v objdump >/dev/null; then
    echo "SKIP: no objdump"
    exit 0
fi
found=$(objdump -d "$1" | grep -cE '\bv?fn?m(add|sub)(sub|add)?[0-9]{3}[sp][sd]\b')
if [ "$found" -ne 0 ]; then
    echo "FAIL: $found fused multiply-add instructions in $1"
    objdump -d "$1" | grep -E '\bv?fn?m(add|sub)(sub|add)?[0-9]{3}[sp][sd]\b' | head -5
    exit 1
fi
echo "PASS no fused multiply-add"
