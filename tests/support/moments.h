// Test support: the exact neutral sample spectrum through a piecewise-constant
// history of population size, with no frequency grid at all.
//
// For a sample of n and Phi = (xi_1 .. xi_{n-1}), with time T in units of the
// reference size, the expected spectrum obeys the closed linear system
//     dPhi/dT = D Phi / (2 size) + B,    B_1 = n theta / 2, other entries 0,
//     D_{i,i-1} = (i-1)(n-i+1), D_{i,i} = -2i(n-i), D_{i,i+1} = (i+1)(n-i-1).
// Within an epoch A = D/(2 size) is constant, so the epoch is solved exactly:
//     Phi(tau) = Phi* + e^{A tau} (Phi(0) - Phi*),  A Phi* = -B.
// Phi* is the equilibrium of that size, xi_i = size theta / i (row 1 of D
// applied to 1/i gives -n, every other row 0). The exponential is formed in
// long double by scaling and squaring a Taylor series, which leaves about
// 1e-15 relative on these small matrices.
#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace dfe::test {

struct Epoch {
    double size, length;
};

namespace moments_detail {

using Matrix = std::vector<long double>;  // m x m, row-major

inline Matrix multiply(const Matrix& a, const Matrix& b, int m) {
    Matrix c(static_cast<std::size_t>(m) * m, 0.0L);
    for (int i = 0; i < m; i++)
        for (int k = 0; k < m; k++) {
            const long double aik = a[static_cast<std::size_t>(i) * m + k];
            if (aik == 0.0L) continue;
            for (int j = 0; j < m; j++)
                c[static_cast<std::size_t>(i) * m + j] += aik * b[static_cast<std::size_t>(k) * m + j];
        }
    return c;
}

// e^M for a small dense matrix: halve M until its norm is below 1/2, sum the
// Taylor series to rounding, square back.
inline Matrix exponential(Matrix a, int m) {
    long double norm = 0.0L;  // largest absolute row sum
    for (int i = 0; i < m; i++) {
        long double s = 0.0L;
        for (int j = 0; j < m; j++) s += std::fabs(a[static_cast<std::size_t>(i) * m + j]);
        if (s > norm) norm = s;
    }
    int squarings = 0;
    while (norm > 0.5L) {
        norm /= 2;
        squarings++;
    }
    for (auto& v : a) v = std::ldexp(v, -squarings);
    Matrix sum(static_cast<std::size_t>(m) * m, 0.0L), term(sum.size(), 0.0L);
    for (int i = 0; i < m; i++) sum[static_cast<std::size_t>(i) * m + i] = term[static_cast<std::size_t>(i) * m + i] = 1.0L;
    for (int k = 1; k <= 40; k++) {  // 0.5^40 / 40! is far below rounding
        term = multiply(term, a, m);
        for (auto& v : term) v /= k;
        for (std::size_t i = 0; i < sum.size(); i++) sum[i] += term[i];
    }
    for (int s = 0; s < squarings; s++) sum = multiply(sum, sum, m);
    return sum;
}

}  // namespace moments_detail

// Expected neutral spectrum xi_1 .. xi_{n-1} (entries 1..n-1 of the result;
// entry 0 is 0) of a sample of n after the epochs, in order, starting from
// the equilibrium of relative size start_size.
inline std::vector<double> moment_spectrum(int n, double theta, double start_size,
                                           const std::vector<Epoch>& epochs) {
    using moments_detail::Matrix;
    if (n < 2) throw std::invalid_argument("moment_spectrum: n must be at least 2");
    const int m = n - 1;
    std::vector<long double> phi(static_cast<std::size_t>(m));
    for (int i = 1; i <= m; i++) phi[static_cast<std::size_t>(i - 1)] = start_size * (long double)theta / i;
    for (const Epoch& e : epochs) {
        if (e.length <= 0) continue;
        if (!(e.size > 0)) throw std::invalid_argument("moment_spectrum: sizes must be positive");
        // A tau = D tau / (2 size), tridiagonal.
        Matrix a(static_cast<std::size_t>(m) * m, 0.0L);
        const long double f = (long double)e.length / (2.0L * e.size);
        for (int i = 1; i <= m; i++) {
            const std::size_t r = static_cast<std::size_t>(i - 1) * m;
            if (i > 1) a[r + static_cast<std::size_t>(i - 2)] = f * (i - 1) * (n - i + 1);
            a[r + static_cast<std::size_t>(i - 1)] = -f * 2 * i * (n - i);
            if (i < m) a[r + static_cast<std::size_t>(i)] = f * (i + 1) * (n - i - 1);
        }
        const Matrix ea = moments_detail::exponential(a, m);
        std::vector<long double> d(static_cast<std::size_t>(m)), next(static_cast<std::size_t>(m));
        for (int i = 1; i <= m; i++)
            d[static_cast<std::size_t>(i - 1)] =
                phi[static_cast<std::size_t>(i - 1)] - e.size * (long double)theta / i;
        for (int i = 1; i <= m; i++) {
            long double s = e.size * (long double)theta / i;
            for (int j = 0; j < m; j++) s += ea[static_cast<std::size_t>(i - 1) * m + j] * d[static_cast<std::size_t>(j)];
            next[static_cast<std::size_t>(i - 1)] = s;
        }
        phi = next;
    }
    std::vector<double> xi(static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i <= m; i++) xi[static_cast<std::size_t>(i)] = static_cast<double>(phi[static_cast<std::size_t>(i - 1)]);
    return xi;
}

}  // namespace dfe::test
