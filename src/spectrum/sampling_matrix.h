// The sampling integral as one matrix, for the accurate mode.
//
// Bin j of a sample of n chromosomes has E_j = int_0^1 C(n, j) x^j (1-x)^(n-j) f(x) dx.
// The matrix integrates g(x) = x f(x), which stays regular at 0 where f
// behaves like 1/x, against the weight K_j(x) = C(n, j) x^(j-1) (1-x)^(n-j):
// on every cell [x_k, x_k+1] of the grid x_i = i/N, g is the centred cubic
// through the four nearest nodes x_k-1 .. x_k+2, and the node values needed
// beyond the two ends (x_-1 and x_0, x_N and x_N+1) come from the degree-5
// polynomial through the six nearest interior nodes. Each cell is integrated
// with 8-point Gauss-Legendre, the weights formed in log space. The two end
// cells of a density vector (mass lost at 0 and fixed at 1) are never read
// as density.
//
// Folding the interpolation, the extrapolation and x_i into the quadrature
// gives E_j = sum_i W[j][i] f_i over the interior nodes i = 1..N-1.
#pragma once

#include <memory>
#include <vector>

namespace dfe {

class SamplingMatrix {
public:
    // Requires n >= 1 and N >= 7 (six interior nodes for the end
    // extrapolation).
    SamplingMatrix(int n, int N);

    int samplesize() const { return n_; }
    int cells() const { return N_; }

    // out[1..n] = W f for the density u[0..N]; u[0] and u[N] are not read.
    void apply(const double* u, double* out) const;

    // Entry W[j][i], j = 1..n, i = 1..N-1.
    double entry(int j, int i) const {
        return w_[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(N_ - 1) +
                  static_cast<std::size_t>(i - 1)];
    }

    // The interpolant of g at x in [0, 1] from the interior values g[1..N-1]
    // (g[0] and g[N] are not read): what the matrix integrates.
    static double interpolant(const double* g, int N, double x);

private:
    int n_, N_;
    std::vector<double> w_;  // row-major, n rows of N-1 entries
};

// The matrix for (n, N), built on first use and kept for the run. Safe to
// call from several threads.
std::shared_ptr<const SamplingMatrix> sampling_matrix(int n, int N);

}  // namespace dfe
