#include "spectrum/stationary_spectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "numeric/errors.h"
#include "spectrum/solver.h"

namespace dfe {

namespace {

// From a = max(800, n^2/2) on, the integral over (0, infinity) is used. There
// e^(-a) < 1e-347 is below every double, so nothing of order e^(-a) is lost,
// and the terms of the alternating sum fall at least twofold
// ((m - i)(j + i)/(i + 1) <= m j <= n^2/4 <= a/2), so it loses no digits to
// cancellation.
bool use_large_a(double a, int n) {
    return a >= 800 && a >= 0.5 * static_cast<double>(n) * static_cast<double>(n);
}

void large_a(double a, double scale, int n, double* out) {
    const double log_a = std::log(a);
    for (int j = 1; j < n; j++) {
        const int m = n - j - 1;
        // C(n, j) (j - 1)! / a^j = n! / (j (n - j)!) / a^j, in logarithms.
        const double lead = std::lgamma(n + 1.0) - std::lgamma(n - j + 1.0) - std::log(j) - j * log_a;
        double term = 1, sum = 1;
        for (int i = 0; i < m; i++) {
            term = -term * ((static_cast<double>(m - i) * (j + i)) / ((i + 1) * a));
            sum += term;
        }
        out[j] = scale * std::exp(lead) * sum;
    }
    // Bin n: sum_i (n + i - 1)! / a^(n + i), terms falling by (n + i)/a.
    const double lead = std::lgamma(static_cast<double>(n)) - n * log_a;
    double term = 1, sum = 1;
    for (int i = 0; i < 1000 && term > 1e-17 * sum; i++) {
        term *= (n + i) / a;
        sum += term;
    }
    out[n] = scale * std::exp(lead) * sum;
}

void poisson_sum(double a, double scale, int n, double* out) {
    // Terms up to 12 standard deviations above the mean of the Poisson
    // weights (and 40 more for small a): what lies beyond is below 1e-30 of
    // the sum, since c_jk falls with k.
    const long top = static_cast<long>(std::ceil(a + 12 * std::sqrt(a) + 40));
    thread_local std::vector<double> P, c, s;
    P.assign(static_cast<std::size_t>(top) + 1, 0.0);
    // P_k from the mode outwards, so that nothing underflows on the way to
    // the terms that count.
    const long mode = std::max(1L, static_cast<long>(std::floor(a)));
    P[mode] = std::exp(mode * std::log(a) - a - std::lgamma(mode + 1.0));
    for (long k = mode; k < top; k++) P[k + 1] = P[k] * (a / (k + 1));
    for (long k = mode; k > 1; k--) P[k - 1] = P[k] * (k / a);

    c.assign(static_cast<std::size_t>(n) + 1, 0.0);
    s.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (int j = 1; j <= n; j++) c[j] = 1.0 / j;
    for (long k = 1; k <= top; k++) {
        const double p = P[k];
        for (int j = 1; j <= n; j++) {
            s[j] += p * c[j];
            c[j] *= static_cast<double>(n - j + k) / static_cast<double>(n + k);
        }
    }
    const double norm = scale / -std::expm1(-a);
    for (int j = 1; j <= n; j++) out[j] = norm * s[j];
}

}  // namespace

void stationary_sampled_spectrum(double gamma, double nu, double theta, int n, double* out) {
    BUG_CHECK(gamma < 0 && nu > 0 && n >= 1);
    const double a = -2 * gamma * nu;
    const double scale = theta * nu;
    if (use_large_a(a, n))
        large_a(a, scale, n, out);
    else
        poisson_sum(a, scale, n, out);
}

LastEpoch last_epoch(const History& h) {
    // The epochs as the size table of the solver reads them: (0, TAU_B],
    // (TAU_B, TAU_B + TAU_B2], then the reference size, all cut off at TAU.
    const double end = std::max(h.TAU, 0.0);
    const double b1 = std::min(std::max(h.TAU_B, 0.0), end);
    const double b2 = std::min(std::max(h.TAU_B + h.TAU_B2, b1), end);
    const double size[3] = {h.OMEGA_B, h.OMEGA_B2, 1.0};
    const double length[3] = {b1, b2 - b1, end - b2};
    const double never = std::numeric_limits<double>::infinity();
    double smallest = h.OMEGA;
    for (int e = 0; e < 3; e++)
        if (length[e] > 0) smallest = std::min(smallest, size[e]);
    LastEpoch last{h.OMEGA, never, smallest};
    bool found = false;
    for (int e = 2; e >= 0; e--) {
        if (!(length[e] > 0)) continue;
        if (!found) {
            last = LastEpoch{size[e], length[e], smallest};
            found = true;
        } else if (size[e] == last.size) {
            last.since_change += length[e];
        } else {
            return last;
        }
    }
    // Back at the start: the equilibrium at OMEGA came before.
    if (found && h.OMEGA == last.size) last.since_change = never;
    return last;
}

bool history_forgotten(double gamma, const History& h) {
    if (!(gamma < 0)) return false;
    const LastEpoch e = last_epoch(h);
    // A size that is not positive (a negative OMEGA draws only a warning)
    // has no stationary density: its rows stay those of the grids.
    if (!(e.size > 0 && e.size < std::numeric_limits<double>::infinity())) return false;
    return -gamma * e.since_change >= kForgottenAfter;
}

bool fixed_mass_vanishes(double gamma, const History& h) {
    return gamma < 0 && -2 * gamma * last_epoch(h).smallest_size >= 1500;
}

}  // namespace dfe
