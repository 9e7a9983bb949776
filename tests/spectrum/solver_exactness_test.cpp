// The solver forms its pivots once per rebuild and fuses the right-hand side
// with the forward sweep. Its density must equal, bit for bit, the
// straightforward step written out below (right-hand side of every row,
// then the Thomas algorithm with its pivots recomputed at every step).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spectrum/solver.h"

namespace dfe {
namespace {

SolverConstants constants_for(double Ne, double theta) { return grid_constants(Ne, theta); }

// The literal scheme: a fresh run from equilibrium through history h.
std::vector<double> straightforward_run(double gamma, const History& h, const SolverConstants& k) {
    const int n = k.arsize;
    std::vector<double> u(n + 1), D(n + 1, 0.0), Q(n + 1, 0.0), rhs(n + 1), lft(n + 1), mid(n + 1),
        rt(n + 1), p(n + 1);
    equilibrium_density(gamma, k.THETA, h.OMEGA, Grid{k.delx, n}, u.data());
    double oldsize = -2.0;
    int newfreq = 0, newfreq2 = 0;
    double tnew = 0, tnew2 = 0;
    double g = 0, g2 = 0;  // end-row coefficients of the current size
    for (double t = k.delt; t < h.TAU; t = t + k.delt) {
        const double size = t <= h.TAU_B ? h.OMEGA_B : t <= h.TAU_B + h.TAU_B2 ? h.OMEGA_B2 : 1;
        if (size != oldsize) {
            for (int i = 1; i <= n - 1; i++) {
                const double x = i * k.delx;
                D[i] = (x * (1 - x)) / size;
                Q[i] = ((1 - 2 * x) * 0.5 + x) * ((1 - x) * (2 * x) * gamma);
            }
            g = k.gam / size;
            g2 = k.gam2 / size;
            rt[0] = -g - g2;
            for (int i = 1; i <= n - 1; i++) {
                lft[i] = -k.al * Q[i - 1] - k.be * D[i - 1];
                mid[i] = 2 * k.be * D[i] + 1;
                rt[i] = k.al * Q[i + 1] - k.be * D[i + 1];
            }
            mid[n] = 1 - g;
            lft[n] = -g - g2;
            oldsize = size;
            newfreq = static_cast<int>(std::floor(1 / h.OMEGA_B));
            tnew = 1 / h.OMEGA_B - newfreq;
            newfreq2 = static_cast<int>(std::floor(1 / h.OMEGA_B2));
            tnew2 = 1 / h.OMEGA_B2 - newfreq2;
        }
        for (int i = 1; i <= n - 1; i++)
            rhs[i] = -lft[i] * u[i - 1] - (mid[i] - 2) * u[i] - rt[i] * u[i + 1];
        rhs[0] = (g2 - g) * u[1] + (1 - g) * u[0];
        rhs[n] = (g + g2) * u[n - 1] + (g + 1) * u[n];
        p[0] = 1 / (1 + g);
        for (int j = 0; j <= n - 1; j++) {
            const double m = lft[j + 1] * p[j];
            p[j + 1] = 1 / (mid[j + 1] - rt[j] * m);
            rhs[j + 1] = rhs[j + 1] - m * rhs[j];
        }
        u[n] = rhs[n] * p[n];
        for (int j = n - 1; j >= 0; j--) {
            rhs[j] = rhs[j] - rhs[j + 1] * rt[j] * p[j + 1];
            u[j] = rhs[j] * p[j];
        }
        if (t < h.TAU_B) {
            u[newfreq] += (1 - tnew) * h.OMEGA_B * k.Ne * k.delt * k.THETA / k.delx;
            u[newfreq + 1] += tnew * h.OMEGA_B * k.Ne * k.delt * k.THETA / k.delx;
        } else if (t < h.TAU_B + h.TAU_B2) {
            u[newfreq2] += (1 - tnew2) * h.OMEGA_B2 * k.Ne * k.delt * k.THETA / k.delx;
            u[newfreq2 + 1] += tnew2 * h.OMEGA_B2 * k.Ne * k.delt * k.THETA / k.delx;
        } else {
            u[1] += k.Ne * k.delt * k.THETA / k.delx;
        }
    }
    return u;
}

TEST(SolverExactness, MatchesTheStraightforwardStepBitForBit) {
    struct Case {
        double gamma;
        History h;
    } cases[] = {
        {0.0, {2.0, 0.3, 1, 0, 1, 0}},           // one change of size
        {-12.5, {0.8, 0.4, 0.25, 0.1, 3, 0.15}}, // three epochs
        {4.0, {1.5, 0.2, 4, 0.05, 1, 0}},        // inverse bottleneck
    };
    const SolverConstants k = constants_for(40, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamma);
        DiffusionSolver s;
        s.allocate(k.arsize);
        s.tridag(c.gamma, c.h, k);
        const std::vector<double> want = straightforward_run(c.gamma, c.h, k);
        for (int i = 0; i <= k.arsize; i++) ASSERT_EQ(s.u[i], want[i]) << "grid index " << i;
    }
}

}  // namespace
}  // namespace dfe
