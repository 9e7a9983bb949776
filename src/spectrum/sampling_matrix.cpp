#include "spectrum/sampling_matrix.h"

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "numeric/errors.h"

namespace dfe {

namespace {

constexpr int kPoints = 8;  // Gauss-Legendre points per cell

// Nodes s_q in (0, 1) and weights of the 8-point Gauss-Legendre rule on
// [0, 1], by Newton's method on the Legendre polynomial P_8 in long double
// (converged to rounding after a few steps from the Chebyshev guesses).
struct GaussLegendre {
    double s[kPoints], w[kPoints];
    GaussLegendre() {
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int q = 0; q < kPoints; q++) {
            long double z = std::cos(pi * (q + 0.75L) / (kPoints + 0.5L));
            long double dp = 0;
            for (int it = 0; it < 100; it++) {
                long double p0 = 1, p1 = z;
                for (int k = 2; k <= kPoints; k++) {
                    const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = kPoints * (z * p1 - p0) / (z * z - 1);
                const long double dz = p1 / dp;
                z -= dz;
                if (std::fabs(dz) < 1e-19L) break;
            }
            s[q] = static_cast<double>((1 - z) / 2);
            w[q] = static_cast<double>(1 / ((1 - z * z) * dp * dp));  // 2/((1-z^2)P'^2) on [0, 1]
        }
    }
};

// Lagrange weights of the centred cubic on a cell at local position s in
// [0, 1], for the nodes at -1, 0, 1, 2.
void cubic_weights(double s, double L[4]) {
    L[0] = -s * (s - 1) * (s - 2) / 6;
    L[1] = (s + 1) * (s - 1) * (s - 2) / 2;
    L[2] = -(s + 1) * s * (s - 2) / 2;
    L[3] = (s + 1) * s * (s - 1) / 6;
}

// Weights of the degree-5 polynomial through the nodes 1..6 at the position
// p (0 or -1): the value there is sum_i a[i-1] g_i.
void extrapolation_weights(int p, double a[6]) {
    for (int i = 1; i <= 6; i++) {
        double num = 1, den = 1;
        for (int m = 1; m <= 6; m++) {
            if (m == i) continue;
            num *= p - m;
            den *= i - m;
        }
        a[i - 1] = num / den;
    }
}

// The value at node k in -1..N+1 from the interior values g[1..N-1]: the
// ends are extrapolated from the six nearest interior nodes (the node N + d
// mirrors the node -d).
double node_value(const double* g, int N, int k) {
    if (k >= 1 && k <= N - 1) return g[k];
    double a[6];
    double v = 0;
    if (k <= 0) {
        extrapolation_weights(k, a);
        for (int i = 1; i <= 6; i++) v += a[i - 1] * g[i];
    } else {
        extrapolation_weights(N - k, a);
        for (int i = 1; i <= 6; i++) v += a[i - 1] * g[N - i];
    }
    return v;
}

}  // namespace

double SamplingMatrix::interpolant(const double* g, int N, double x) {
    int c = static_cast<int>(std::floor(x * N));
    if (c < 0) c = 0;
    if (c > N - 1) c = N - 1;
    const double s = x * N - c;
    double L[4];
    cubic_weights(s, L);
    double v = 0;
    for (int m = 0; m < 4; m++) v += L[m] * node_value(g, N, c - 1 + m);
    return v;
}

SamplingMatrix::SamplingMatrix(int n, int N) : n_(n), N_(N) {
    BUG_CHECK(n >= 1 && N >= 7);
    static const GaussLegendre gl;
    const auto cols = static_cast<std::size_t>(N) + 3;  // nodes -1..N+1
    std::vector<double> G(static_cast<std::size_t>(n) * cols, 0.0);

    // ln C(n, j) in long double, so that the weights carry no more than
    // rounding of their own.
    std::vector<long double> lc(static_cast<std::size_t>(n) + 1);
    for (int j = 1; j <= n; j++)
        lc[j] = std::lgamma(static_cast<long double>(n) + 1) -
                std::lgamma(static_cast<long double>(j) + 1) -
                std::lgamma(static_cast<long double>(n - j) + 1);

    double L[kPoints][4];
    for (int q = 0; q < kPoints; q++) cubic_weights(gl.s[q], L[q]);
    const long double h = 1.0L / N;

    // Cell c covers [c/N, (c+1)/N]; its cubic reads the nodes c-1..c+2.
    for (int c = 0; c < N; c++) {
        for (int q = 0; q < kPoints; q++) {
            const long double x = (c + static_cast<long double>(gl.s[q])) * h;
            const long double lx = std::log(x), l1x = std::log1p(-x);
            const long double hw = h * gl.w[q];
            for (int j = 1; j <= n; j++) {
                const double kw =
                    static_cast<double>(hw * std::exp(lc[j] + (j - 1) * lx + (n - j) * l1x));
                double* row = &G[static_cast<std::size_t>(j - 1) * cols];
                for (int m = 0; m < 4; m++) row[c + m] += kw * L[q][m];  // node c-1+m at c+m
            }
        }
    }

    // Fold the four end nodes into the interior ones and the factor x_i of
    // g = x f into each column.
    double left[2][6], right[2][6];
    extrapolation_weights(-1, left[0]);
    extrapolation_weights(0, left[1]);
    extrapolation_weights(0, right[0]);   // node N
    extrapolation_weights(-1, right[1]);  // node N+1
    w_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(N - 1), 0.0);
    for (int j = 1; j <= n; j++) {
        double* row = &G[static_cast<std::size_t>(j - 1) * cols];
        for (int e = 0; e < 2; e++) {
            for (int i = 1; i <= 6; i++) {
                row[i + 1] += row[e] * left[e][i - 1];               // nodes -1, 0
                row[N - i + 1] += row[N + 1 + e] * right[e][i - 1];  // nodes N, N+1
            }
        }
        double* out = &w_[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(N - 1)];
        for (int i = 1; i <= N - 1; i++) out[i - 1] = row[i + 1] * (static_cast<double>(i) / N);
    }
}

void SamplingMatrix::apply(const double* u, double* out) const {
    const std::size_t m = static_cast<std::size_t>(N_) - 1;
    for (int j = 1; j <= n_; j++) {
        const double* w = &w_[static_cast<std::size_t>(j - 1) * m];
        double s = 0;
        for (std::size_t i = 0; i < m; i++) s += w[i] * u[i + 1];
        out[j] = s;
    }
}

std::shared_ptr<const SamplingMatrix> sampling_matrix(int n, int N) {
    static std::mutex lock;
    static std::map<std::pair<int, int>, std::shared_ptr<const SamplingMatrix>> kept;
    const std::lock_guard<std::mutex> hold(lock);
    auto& m = kept[{n, N}];
    if (!m) m = std::make_shared<const SamplingMatrix>(n, N);
    return m;
}

}  // namespace dfe
