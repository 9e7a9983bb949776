#include "spectrum/sampling_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include "spectrum/sampling.h"
#include "spectrum/solver.h"
#include "spectrum/stationary_reference.h"

namespace dfe {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

// The interpolant reproduces every cubic on every cell, the end cells
// included (the degree-5 extrapolation is exact for it), and passes through
// the interior values.
TEST(SamplingMatrix, InterpolantIsExactForCubics) {
    const int N = 10;
    auto p = [](double x) { return 0.3 - 2 * x + 5 * x * x - 7 * x * x * x; };
    std::vector<double> g(N + 1, 1e300);  // the end entries must not be read
    for (int i = 1; i < N; i++) g[i] = p(static_cast<double>(i) / N);
    for (int k = 0; k <= 200; k++) {
        const double x = k / 200.0;
        SCOPED_TRACE(x);
        // the end extrapolation weights (up to 56 in size) amplify rounding
        EXPECT_NEAR(SamplingMatrix::interpolant(g.data(), N, x), p(x), 1e-13);
    }
}

// W f against adaptive quadrature of K_j(x) times the interpolant of x f,
// cell by cell, for a density with a 1/x end, a kink and an oscillation.
TEST(SamplingMatrix, MatchesAdaptiveQuadratureOfTheInterpolant) {
    struct Case {
        int n, N, j;
    } cases[] = {{1, 8, 1},     {4, 8, 1},      {4, 8, 4},      {10, 80, 3},
                 {20, 160, 1},  {20, 160, 19},  {20, 160, 20},  {100, 800, 50}};
    gsl_set_error_handler_off();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " N " << c.N << " j " << c.j);
        std::vector<double> f(c.N + 1, 0.0), g(c.N + 1, 0.0);
        for (int i = 1; i < c.N; i++) {
            const double x = static_cast<double>(i) / c.N;
            f[i] = 1 / x + std::fabs(x - 0.37) + 0.2 * std::sin(9 * x);
            g[i] = x * f[i];
        }
        f[0] = f[c.N] = 1e300;  // end cells are not density
        std::vector<double> e(c.n + 1);
        SamplingMatrix(c.n, c.N).apply(f.data(), e.data());

        struct Params {
            const double* g;
            int n, N, j;
        } prm{g.data(), c.n, c.N, c.j};
        gsl_function F;
        F.params = &prm;
        F.function = [](double x, void* v) {
            const auto* q = static_cast<const Params*>(v);
            const double lc = std::lgamma(q->n + 1.0) - std::lgamma(q->j + 1.0) -
                              std::lgamma(q->n - q->j + 1.0);
            const double k = std::exp(lc) * std::pow(x, q->j - 1) * std::pow(1 - x, q->n - q->j);
            return k * SamplingMatrix::interpolant(q->g, q->N, x);
        };
        gsl_integration_workspace* ws = gsl_integration_workspace_alloc(200);
        double total = 0;
        for (int cell = 0; cell < c.N; cell++) {
            double v, err;
            gsl_integration_qag(&F, static_cast<double>(cell) / c.N,
                                static_cast<double>(cell + 1) / c.N, 0, 1e-13, 200,
                                GSL_INTEG_GAUSS61, ws, &v, &err);
            total += v;
        }
        gsl_integration_workspace_free(ws);
        EXPECT_NEAR(e[c.j], total, 1e-12 * std::fabs(total));
    }
}

// With f = 1/x, g = 1 and E_j = C(n, j) B(j, n - j + 1) = 1/j exactly, once
// the grid has at least about n/2 cells (8 Gauss points per cell then
// integrate the weights of every bin to rounding).
TEST(SamplingMatrix, NeutralDensityGivesOneOverJ) {
    struct Case {
        int n, N;
    } cases[] = {{1, 8}, {20, 10}, {20, 1601}, {100, 50}, {100, 1600}};
    for (const Case& c : cases) {
        const int n = c.n, N = c.N;
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " N " << N);
            std::vector<double> u(N + 1, 0.0), e(n + 1);
            for (int i = 1; i < N; i++) u[i] = 1 / (static_cast<double>(i) / N);
            sampling_matrix(n, N)->apply(u.data(), e.data());
            for (int j = 1; j <= n; j++) EXPECT_NEAR(e[j] * j, 1.0, 64 * kEps) << "j " << j;
        }
    }
}

// Against the closed form of the stationary spectrum the matrix alone is of
// order 4 in the grid spacing where selection bends the density (gamma -5,
// -50, -200), and exact to rounding where the interpolant is exact
// (gamma 0: g is constant) or nearly so (gamma +3).
TEST(SamplingMatrix, StationarySpectraConvergeWithOrderFour) {
    for (const auto& r : test::stationary_references()) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " gamma " << r.gamma);
        double worst[2] = {0, 0};
        for (int t = 0; t < 2; t++) {
            const SolverConstants k = grid_constants(t == 0 ? 800 : 1600, 1.0);
            std::vector<double> u(k.arsize + 1), e(r.n + 1);
            equilibrium_density(r.gamma, 1.0, 1.0, Grid{k.delx, k.arsize}, u.data());
            sampling_matrix(r.n, k.arsize)->apply(u.data(), e.data());
            for (int j = 1; j < r.n; j++)
                worst[t] = std::fmax(worst[t], std::fabs(e[j] / r.E[j - 1] - 1));
        }
        if (r.gamma < 0) {
            EXPECT_NEAR(std::log2(worst[0] / worst[1]), 4.0, 0.2);
        } else {
            EXPECT_LT(worst[0], 1e-12);
            EXPECT_LT(worst[1], 1e-12);
        }
    }
}

}  // namespace
}  // namespace dfe
