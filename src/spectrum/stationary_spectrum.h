// The sampled stationary spectrum of a deleterious coefficient in closed
// form, and the rule that says when a history has been forgotten so that
// this closed form at the last epoch's size is the spectrum of the history.
//
// At relative size nu and coefficient gamma < 0, with a = -2 gamma nu, the
// stationary density is
//     f(x) = THETA nu (e^(-a x) - e^(-a)) / ((1 - e^(-a)) x (1 - x)),
// and bin j of a sample of n chromosomes (j = n: the part of bin n sampled
// from the polymorphic density, without the fixed mass) is
//     E_j = C(n, j) int_0^1 x^j (1 - x)^(n - j) f(x) dx.
// Expanding e^(-a x) - e^(-a) = e^(-a) sum_{k >= 1} a^k (1 - x)^k / k! gives
//     E_j = THETA nu / (1 - e^(-a)) sum_{k >= 1} P_k(a) c_jk,
//     P_k(a) = e^(-a) a^k / k!,  c_j1 = 1/j,  c_j(k+1) = c_jk (n - j + k) / (n + k),
// a sum of positive terms (c_jk = C(n, j) B(j, n - j + k)). Its cost grows
// with a; for large a the integral over (0, infinity) replaces it, which for
// j < n is a finite alternating sum,
//     E_j = THETA nu C(n, j) sum_{i=0}^{m} C(m, i) (-1)^i (j + i - 1)! / a^(j+i),  m = n - j - 1,
// and for j = n the series THETA nu sum_{i >= 0} (n + i - 1)! / a^(n + i)
// (1/(1 - x) = sum x^i). The parts left out are of order e^(-a).
#pragma once

namespace dfe {

// out[1..n] = E_1..E_n as above for gamma < 0 at size nu; out[0] is not
// written.
void stationary_sampled_spectrum(double gamma, double nu, double theta, int n, double* out);

// A density of coefficient gamma < 0 forgets its past at rate |gamma|: after
// a time T at one size, what is left of the earlier history is of the order
// of e^(gamma T). The closed form at the last size is taken once |gamma| T
// reaches ln(1/1e-5), the relative tolerance of the accurate spectra.
constexpr double kForgottenAfter = 11.512925464970229;  // ln(1e5)

// The size of the last epoch of history (OMEGA, then OMEGA_B for TAU_B,
// OMEGA_B2 for TAU_B2 and the reference size 1 until TAU, each cut off at
// TAU), the time since the size last changed (infinite when it never did)
// and the smallest size of the history, OMEGA included.
struct LastEpoch {
    double size;
    double since_change;
    double smallest_size;
};
struct History;
LastEpoch last_epoch(const History& h);

// True when the spectrum of gamma through h is the closed form at the last
// epoch's size: gamma < 0, the size positive, and |gamma| times the time since
// the last change of size at least kForgottenAfter.
bool history_forgotten(double gamma, const History& h);

// True when the mass that coefficient gamma fixes during history h is below
// every double. A copy of a deleterious allele reaches frequency 1 with a
// probability of the order of a e^(-a), a = 2 |gamma| size, at whatever size
// it drifts; from a = 1500 on (e^(-1500) ~ 1e-651) no factor of THETA, TAU
// or a that a run can hold lifts that above 1e-308. The grids, which cannot
// resolve such a density, give noise in its place (up to 3e-3 at gamma -1e6,
// Ne 400), so the fixed mass is then 0.
bool fixed_mass_vanishes(double gamma, const History& h);

}  // namespace dfe
