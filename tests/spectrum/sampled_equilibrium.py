#!/usr/bin/env python3
"""Reference values of the sampled equilibrium spectrum, at high precision.

The stationary density of derived-allele frequencies for a scaled selection
coefficient gamma in a population of relative size OMEGA is

    f(x) = THETA*OMEGA * (1 - exp(-S(1-x))) / ((1 - exp(-S)) x (1-x)),   S = 2 gamma OMEGA,

and bin j of a sample of n chromosomes has E_j = int_0^1 C(n,j) x^j (1-x)^(n-j) f(x) dx.
With int_0^1 x^(j-1) (1-x)^(n-j-1) exp(S x) dx = B(j, n-j) 1F1(j; n; S) and
C(n,j) B(j, n-j) = n / (j (n-j)) this is

    E_j / (THETA*OMEGA) = n/(j(n-j)) * (1 - exp(-S) 1F1(j; n; S)) / (1 - exp(-S)).

The script evaluates the closed form with mpmath at 50 digits, checks it against
a direct quadrature of the integral, checks the four published points, and
prints the table that sampling_test.cpp holds (E_j / THETA at OMEGA = 1, and
one row at OMEGA = 2). Run it by hand: the test suite does not depend on it.
"""
import mpmath as mp

mp.mp.dps = 50


def closed_form(n, j, gamma, omega=1):
    """E_j / THETA for the equilibrium density of (gamma, omega)."""
    n, j, gamma, omega = (mp.mpf(v) for v in (n, j, gamma, omega))
    S = 2 * gamma * omega
    if S == 0:
        return omega / j
    num = 1 - mp.exp(-S) * mp.hyp1f1(j, n, S)
    return omega * n / (j * (n - j)) * num / (-mp.expm1(-S))


def quadrature(n, j, gamma, omega=1):
    """The same value by direct numerical integration of the definition."""
    n_, j_ = int(n), int(j)
    S = 2 * mp.mpf(gamma) * omega
    c = mp.binomial(n_, j_)

    def integrand(x):
        # (1 - exp(-S(1-x))) / (1 - exp(-S)) written with expm1 for accuracy
        ratio = mp.expm1(-S * (1 - x)) / mp.expm1(-S)
        return c * x ** (j_ - 1) * (1 - x) ** (n_ - j_ - 1) * ratio * omega

    return mp.quad(integrand, mp.linspace(0, 1, 9))


PUBLISHED = [
    ((20, 1, -5), "0.697842585924"),
    ((20, 7, -50), "2.45487909577e-7"),
    ((20, 19, 3), "0.2456528675"),
    ((100, 3, -200), "0.00264407087154"),
]

TABLE = [
    (20, 1, -5, 1),
    (20, 7, -50, 1),
    (20, 19, 3, 1),
    (100, 3, -200, 1),
    (20, 2, -5, 1),
    (20, 10, -1, 1),
    (20, 1, 10, 1),
    (10, 5, -0.5, 2),
]


def main():
    for (n, j, g), text in PUBLISHED:
        v = closed_form(n, j, g)
        digits = len(text.split("e")[0].replace("0.", "").lstrip("0"))
        rel = abs(v - mp.mpf(text)) / v
        assert rel < mp.mpf(10) ** (1 - digits), (n, j, g, v, text)
    for n, j, g, om in TABLE:
        a = closed_form(n, j, g, om)
        b = quadrature(n, j, g, om)
        assert abs(a - b) < mp.mpf("1e-30") * abs(a), (n, j, g, om, a, b)
        print("{%d, %d, %s, %s, %s}," % (n, j, g, om, mp.nstr(a, 17)))


if __name__ == "__main__":
    main()
