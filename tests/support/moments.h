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
// long double by scaling and squaring a Taylor series; splitting an epoch in
// two changes the result by at most one rounding of a double (n 10 and 100).
// The cost grows as n^3: about 1.5 s for one history at n 100.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace dfe::test {

struct Epoch {
    double size, length;
};

namespace moments_detail {

// A small dense square matrix in long double, row-major.
struct Matrix {
    int m;
    std::vector<long double> a;
    explicit Matrix(int size) : m(size), a(static_cast<std::size_t>(size) * size, 0.0L) {}
    long double& at(int i, int j) { return a[static_cast<std::size_t>(i) * m + j]; }
    long double at(int i, int j) const { return a[static_cast<std::size_t>(i) * m + j]; }
};

inline Matrix multiply(const Matrix& x, const Matrix& y) {
    Matrix z(x.m);
    for (int i = 0; i < x.m; i++)
        for (int k = 0; k < x.m; k++)
            for (int j = 0; j < x.m; j++) z.at(i, j) += x.at(i, k) * y.at(k, j);
    return z;
}

// e^M: halve M until its largest row sum is below 1/2, sum the Taylor series
// to rounding, square back.
inline Matrix exponential(Matrix x) {
    long double norm = 0.0L;
    for (int i = 0; i < x.m; i++) {
        long double s = 0.0L;
        for (int j = 0; j < x.m; j++) s += std::fabs(x.at(i, j));
        norm = std::max(norm, s);
    }
    int squarings = 0;
    for (; norm > 0.5L; norm /= 2) squarings++;
    for (auto& v : x.a) v = std::ldexp(v, -squarings);
    Matrix sum(x.m), term(x.m);
    for (int i = 0; i < x.m; i++) sum.at(i, i) = term.at(i, i) = 1.0L;
    for (int k = 1; k <= 40; k++) {  // 0.5^40 / 40! is far below rounding
        term = multiply(term, x);
        for (std::size_t i = 0; i < sum.a.size(); i++) {
            term.a[i] /= k;
            sum.a[i] += term.a[i];
        }
    }
    for (int s = 0; s < squarings; s++) sum = multiply(sum, sum);
    return sum;
}

}  // namespace moments_detail

// Expected neutral spectrum xi_1 .. xi_{n-1} (entries 1..n-1 of the result;
// entry 0 is 0) of a sample of n after the epochs, in order, starting from
// the equilibrium of relative size start_size.
inline std::vector<double> moment_spectrum(int n, double theta, double start_size,
                                           const std::vector<Epoch>& epochs) {
    if (n < 2) throw std::invalid_argument("moment_spectrum: n must be at least 2");
    const int m = n - 1;  // xi_i is entry i-1
    auto equilibrium = [&](double size, int i) { return size * (long double)theta / i; };
    std::vector<long double> phi(static_cast<std::size_t>(m));
    for (int i = 1; i <= m; i++) phi[i - 1] = equilibrium(start_size, i);
    for (const Epoch& e : epochs) {
        if (e.length <= 0) continue;
        if (!(e.size > 0)) throw std::invalid_argument("moment_spectrum: sizes must be positive");
        // A tau = D tau / (2 size), tridiagonal.
        moments_detail::Matrix a(m);
        const long double f = (long double)e.length / (2.0L * e.size);
        for (int i = 1; i <= m; i++) {
            if (i > 1) a.at(i - 1, i - 2) = f * (i - 1) * (n - i + 1);
            a.at(i - 1, i - 1) = -f * 2 * i * (n - i);
            if (i < m) a.at(i - 1, i) = f * (i + 1) * (n - i - 1);
        }
        const moments_detail::Matrix ea = moments_detail::exponential(a);
        std::vector<long double> next(static_cast<std::size_t>(m));
        for (int i = 1; i <= m; i++) {
            long double s = equilibrium(e.size, i);
            for (int j = 1; j <= m; j++)
                s += ea.at(i - 1, j - 1) * (phi[j - 1] - equilibrium(e.size, j));
            next[i - 1] = s;
        }
        phi = next;
    }
    std::vector<double> xi(static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i <= m; i++) xi[i] = static_cast<double>(phi[i - 1]);
    return xi;
}

}  // namespace dfe::test
