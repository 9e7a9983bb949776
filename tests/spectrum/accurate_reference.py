#!/usr/bin/env python3
"""Reference values for the tests of the accurate spectra, in exact or
80-digit decimal arithmetic (Python's standard library only).

1. The sampled equilibrium spectrum (THETA = 1, OMEGA = 1): for S = 2 gamma,

       E_j = n/(j(n-j)) * (1 - exp(-S) 1F1(j; n; S)) / (1 - exp(-S)),

   E_j = 1/j when gamma = 0. exp(-S) 1F1(j; n; S) is summed as a series of
   positive terms: directly for S > 0, and as 1F1(n-j; n; -S) (Kummer's
   transformation) for S < 0, so nothing cancels.

2. The neutral sample spectrum through a piecewise-constant history, from
   its moment system: for Phi = (xi_1..xi_{n-1}),
       dPhi/dT = D Phi / (2 nu) + B,  B_1 = n theta / 2,
       D_{i,i-1} = (i-1)(n-i+1), D_{i,i} = -2i(n-i), D_{i,i+1} = (i+1)(n-i-1),
   solved exactly per epoch as Phi(tau) = Phi* + e^{A tau}(Phi0 - Phi*),
   A = D/(2 nu), Phi* = -A^{-1} B, from equilibrium xi_i = theta/i at size 1.
   The exponential is a Taylor series after scaling by 2^-12, squared back.

Run it by hand; it prints the arrays that stationary_reference.h and
extrapolated_spectrum_test.cpp hold.
"""
from decimal import Decimal, getcontext
from fractions import Fraction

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


def mat_mul(X, Y):
    m = len(X)
    return [[sum(X[i][k] * Y[k][j] for k in range(m)) for j in range(m)] for i in range(m)]


def mat_exp(A, t):
    m = len(A)
    s = 12
    M = [[Decimal(A[i][j]) * Decimal(t) / (2 ** s) for j in range(m)] for i in range(m)]
    E = [[Decimal(int(i == j)) for j in range(m)] for i in range(m)]
    term = [row[:] for row in E]
    for k in range(1, 40):
        term = mat_mul(term, M)
        term = [[v / k for v in row] for row in term]
        E = [[E[i][j] + term[i][j] for j in range(m)] for i in range(m)]
    for _ in range(s):
        E = mat_mul(E, E)
    return E


def solve(A, b):
    """A x = b by Gaussian elimination in exact fractions."""
    m = len(A)
    M = [[Fraction(A[i][j]) for j in range(m)] + [Fraction(b[i])] for i in range(m)]
    for c in range(m):
        p = next(r for r in range(c, m) if M[r][c] != 0)
        M[c], M[p] = M[p], M[c]
        for r in range(m):
            if r != c and M[r][c] != 0:
                f = M[r][c] / M[c][c]
                M[r] = [M[r][k] - f * M[c][k] for k in range(m + 1)]
    return [M[i][m] / M[i][i] for i in range(m)]


def moment_history(n, theta, epochs):
    """epochs: [(size, length)], from equilibrium at size 1."""
    theta = Fraction(theta)
    phi = [Decimal(theta.numerator) / theta.denominator / i for i in range(1, n)]
    for size, length in epochs:
        nu = Fraction(size)
        m = n - 1
        A = [[Fraction(0)] * m for _ in range(m)]
        for r in range(m):
            i = r + 1
            if r > 0:
                A[r][r - 1] = Fraction((i - 1) * (n - i + 1)) / (2 * nu)
            A[r][r] = Fraction(-2 * i * (n - i)) / (2 * nu)
            if r < m - 1:
                A[r][r + 1] = Fraction((i + 1) * (n - i - 1)) / (2 * nu)
        B = [n * theta / 2] + [Fraction(0)] * (m - 1)
        star = [-v for v in solve(A, B)]
        star = [Decimal(v.numerator) / v.denominator for v in star]
        L = Fraction(length)
        E = mat_exp([[Decimal(v.numerator) / v.denominator for v in row] for row in A],
                    Decimal(L.numerator) / L.denominator)
        d = [phi[k] - star[k] for k in range(m)]
        phi = [star[i] + sum(E[i][k] * d[k] for k in range(m)) for i in range(m)]
    return phi


def main():
    for n in (20, 100):
        for gamma in (0, -5, -50, -200, 3):
            vals = [sampled_equilibrium(n, j, gamma) for j in range(1, n)]
            print(f"// n = {n}, gamma = {gamma}: E_1..E_{n-1}")
            print("{" + ", ".join(f"{float(v):.17g}" for v in vals) + "},")
    for name, epochs in (("size 0.3 for 0.2", [("3/10", "1/5")]),
                         ("size 2 for 0.5, 0.1 for 0.05, 1 for 0.02",
                          [(2, "1/2"), ("1/10", "1/20"), (1, "1/50")]),
                         ("size 0.5 for 0.05, 1 for 0.02", [("1/2", "1/20"), (1, "1/50")])):
        phi = moment_history(10, 1, epochs)
        print(f"// {name}: xi_1..xi_9")
        print("{" + ", ".join(f"{float(v):.15g}" for v in phi) + "},")


if __name__ == "__main__":
    main()
