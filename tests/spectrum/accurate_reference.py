#!/usr/bin/env python3
"""Reference values of the sampled equilibrium spectrum (THETA = 1, OMEGA = 1)
for the tests of the accurate spectra, in 80-digit decimal arithmetic with
Python's standard library only. For S = 2 gamma,

    E_j = n/(j(n-j)) * (1 - exp(-S) 1F1(j; n; S)) / (1 - exp(-S)),

and E_j = 1/j when gamma = 0. exp(-S) 1F1(j; n; S) is summed as a series of
positive terms: directly for S > 0, and as 1F1(n-j; n; -S) (Kummer's
transformation) for S < 0, so nothing cancels.

Run it by hand; it prints the arrays that stationary_reference.h holds.
"""
from decimal import Decimal, getcontext

getcontext().prec = 80


def hyp1f1_scaled(a, b, z):
    """sum_k (a)_k / (b)_k z^k / k! for z >= 0."""
    z = Decimal(z)
    term = Decimal(1)
    total = Decimal(1)
    k = 0
    while True:
        term = term * (a + k) / (b + k) * z / (k + 1)
        total += term
        k += 1
        if k > 10 and term < total * Decimal(10) ** -85:
            return total


def sampled_equilibrium(n, j, gamma):
    if gamma == 0:
        return Decimal(1) / j
    S = Decimal(2 * gamma)
    if S > 0:
        scaled = (-S).exp() * hyp1f1_scaled(j, n, S)
    else:
        scaled = hyp1f1_scaled(n - j, n, -S)
    return Decimal(n) / (j * (n - j)) * (1 - scaled) / (1 - (-S).exp())


def main():
    for n in (20, 100):
        for gamma in (0, -5, -50, -200, 3):
            vals = [sampled_equilibrium(n, j, gamma) for j in range(1, n)]
            print(f"// n = {n}, gamma = {gamma}: E_1..E_{n-1}")
            print("{" + ", ".join(f"{float(v):.17g}" for v in vals) + "},")

if __name__ == "__main__":
    main()
