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
one row at OMEGA = 2). It also runs the program's bin integral, written out
in double precision, on one bin at two scales of the density, to show where
the absolute floor of its stopping rule takes over. Run it by hand: the test
suite does not depend on it.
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


def romberg_bin(n, j, gamma, omega, ne, scale=1.0):
    """The bin integral as the program defines it, in double precision.

    Density on the grid x_i = i/(2 ne) (u[1] over the first cell, straight
    lines between grid points), extended-midpoint stages with tripling,
    five-point extrapolation to step 0, accepted when the last correction is
    within 1e-5 of the estimate or within 1e-10 absolute. Returns the estimate
    and the stage at which it was accepted.
    """
    import math

    d = 1 / (ne + ne)
    a = int(ne + ne)
    u = [0.0] * (a + 1)
    for i in range(1, a):
        x = i * d
        s = 2 * gamma * omega
        if s < 0:
            u[i] = scale * (math.exp(s * x) - math.exp(s)) / ((1 - math.exp(s)) * ((1 - x) * x))
        elif s > 0:
            u[i] = scale * (1 - math.exp(-s * (1 - x))) / ((1 - math.exp(-s)) * ((1 - x) * x))
        else:
            u[i] = scale / x
    c = n if j == 1 else float(math.comb(n, j))

    def f(x):
        k, m = math.floor(x / d), math.ceil(x / d)
        if k == m:
            v = u[k]
        elif k == 0:
            v = u[1]
        elif m == a + 1:
            v = u[a]
        else:
            v = u[k] + (u[m] - u[k]) * (x / d - k)
        return x ** j * (1 - x) ** (n - j) * c * v

    est, h, it, st = [], [], 1, 0.0
    for k in range(1, 16):
        if k == 1:
            st = f(0.5)
        else:
            de = 1 / (3 * it)
            st = (st + sum(f((3 * i + 0.5) * de) + f((3 * i + 2.5) * de) for i in range(it)) / it) / 3
            it *= 3
        est.append(st)
        h.append(9.0 ** (1 - k))
        if k >= 5:
            # Lagrange form of the extrapolation to 0 over the last five points;
            # the last correction is that estimate minus the one without the
            # farthest point (the order in which Neville's tableau adds them).
            def at0(xs, ys):
                tot = 0.0
                for p in range(len(xs)):
                    w = 1.0
                    for q in range(len(xs)):
                        if q != p:
                            w *= xs[q] / (xs[q] - xs[p])
                    tot += w * ys[p]
                return tot
            ss = at0(h[-5:], est[-5:])
            dss = ss - at0(h[-4:], est[-4:])
            if abs(dss) <= 1e-5 * abs(ss) or abs(dss) <= 1e-10:
                return ss, k
    return ss, 15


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
    # The stopping rule's absolute floor: the same bin at two scales.
    for scale in (1.0, 2.0 ** -40):
        v, k = romberg_bin(100, 3, -200, 1, 1000, scale)
        print("(100, 3, -200) at Ne = 1000, density scaled by %g: %.17g / scale, stage %d"
              % (scale, v / scale, k))


if __name__ == "__main__":
    main()
