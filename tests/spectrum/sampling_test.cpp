#include "spectrum/sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "numeric/errors.h"
#include "numeric/special.h"
#include "support/densities.h"
#include "support/model.h"

namespace dfe {
namespace {

Grid grid_for(double ne) { return Grid{1.0 / (ne + ne), static_cast<int>(ne + ne)}; }

std::vector<double> equilibrium(double gamma, double theta, double omega, const Grid& g) {
    std::vector<double> u(static_cast<std::size_t>(g.arsize) + 1);
    equilibrium_density(gamma, theta, omega, g, u.data());
    return u;
}

TEST(Factln, MatchesLogGammaOnBothSidesOfTheTable) {
    EXPECT_EQ(factln(0), 0.0);
    EXPECT_EQ(factln(1), 0.0);
    EXPECT_EQ(factln(-3), 0.0);
    // 100 comes from the table, 101 from a fresh series evaluation; both are
    // the series value of ln Gamma(n + 1), good to 2.5e-10 absolute.
    for (int n : {2, 100, 101, 500}) {
        SCOPED_TRACE(n);
        EXPECT_NEAR(factln(n), std::lgamma(n + 1.0), 2.5e-10);
        EXPECT_EQ(factln(n), gammln(n + 1.0));
    }
}

TEST(BinomialCoefficient, IsExactWhereTheRoundingCanMakeItSo) {
    // Pascal's triangle in integers. Up to n = 30 the log-factorial error
    // (about 6e-10 relative after exp) is far below 0.5, so rounding gives
    // the exact integer; at n = 100 only the relative error is small.
    std::vector<std::vector<std::uint64_t>> C(101);
    std::vector<std::vector<double>> Cd(101);
    for (int n = 0; n <= 100; n++) {
        C[n].assign(n + 1, 1);
        Cd[n].assign(n + 1, 1.0);
        for (int j = 1; j < n; j++) {
            if (n <= 60) C[n][j] = C[n - 1][j - 1] + C[n - 1][j];
            Cd[n][j] = Cd[n - 1][j - 1] + Cd[n - 1][j];
        }
    }
    for (int n = 1; n <= 30; n++) {
        for (int j = 0; j <= n; j++) {
            SCOPED_TRACE(std::to_string(n) + " choose " + std::to_string(j));
            EXPECT_EQ(binomial_coefficient(n, j), static_cast<double>(C[n][j]));
        }
    }
    for (int j : {2, 3, 10, 50, 97}) {
        SCOPED_TRACE(j);
        EXPECT_NEAR(binomial_coefficient(100, j) / Cd[100][j], 1.0, 1e-8);
    }
    // The two ends: n taken directly for j = 1, exactly 1 for j = n.
    EXPECT_EQ(binomial_coefficient(1000, 1), 1000.0);
    EXPECT_EQ(binomial_coefficient(1000, 1000), 1.0);
}

TEST(Mrate, ReadsTheDensityByTheGridRules) {
    // A grid of spacing 1/8 whose last point is 7/8, so (7/8, 1) is a partial
    // last cell. u[0] = 1000 must never be read. With j = 0 and n = 0 the
    // sampling factor is exactly 1 and mrate returns the density alone.
    const Grid g{0.125, 7};
    const double u[] = {1000, 1, 2, 4, 8, 16, 32, 64};
    struct Case {
        double x, f;
        const char* what;
    } cases[] = {
        {0.0625, 1, "first cell: u[1], no slope toward u[0]"},
        {0.01, 1, "first cell near 0"},
        {0.25, 2, "on grid point 2"},
        {0.875, 64, "on the last grid point"},
        {0.3125, 3, "halfway between points 2 and 3"},
        {0.40625, 5, "a quarter of the way from point 3 to 4"},
        {0.9, 64, "partial last cell: u[arsize]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(mrate(0, 0, u, c.x, g), c.f);
    }
    // Bin 1 of a sample of 20: 20 x (1-x)^19 times the density.
    EXPECT_DOUBLE_EQ(mrate(1, 20, u, 0.25, g), 20 * 0.25 * std::pow(0.75, 19) * 2);
}

TEST(EquilibriumDensity, BranchesAtTheNeutralBand) {
    const Grid g = grid_for(50);
    // |gamma| <= 1e-7, bounds included: exactly THETA*OMEGA/x.
    for (double gamma : {0.0, 1e-7, -1e-7}) {
        SCOPED_TRACE(gamma);
        const auto u = equilibrium(gamma, 3.0, 2.0, g);
        EXPECT_EQ(u[0], 0.0);
        EXPECT_EQ(u[g.arsize], 0.0);
        for (int i = 1; i < g.arsize; i++) ASSERT_EQ(u[i], 6.0 / (i * g.delx)) << i;
    }
    // Just outside the band the selected formula applies: within its
    // cancellation error (about 1e-16 / 4e-7) of the neutral density, but
    // not bit-identical to it.
    for (double gamma : {2e-7, -2e-7}) {
        SCOPED_TRACE(gamma);
        const auto u = equilibrium(gamma, 3.0, 2.0, g);
        int differ = 0;
        for (int i = 1; i < g.arsize; i++) {
            const double neutral = 6.0 / (i * g.delx);
            EXPECT_NEAR(u[i] / neutral, 1.0, 2e-6);
            differ += u[i] != neutral;
        }
        EXPECT_GT(differ, 0);
    }
}

TEST(EquilibriumDensity, StaysFiniteForStrongSelection) {
    // S = 2 gamma OMEGA of +-1000. Written with expm1 so that nothing
    // overflows, the stationary density is
    //   S > 0: f(x) = expm1(-S(1-x)) / (expm1(-S) x (1-x)),
    //   S < 0: f(x) = e^(Sx) expm1(S(1-x)) / (expm1(S) x (1-x)),
    // accurate to the rounding of S*x (about 1e-13 relative here).
    const Grid g = grid_for(50);
    for (double gamma : {-500.0, 500.0}) {
        SCOPED_TRACE(gamma);
        const double S = 2 * gamma * 1.0;
        const auto u = equilibrium(gamma, 1.0, 1.0, g);
        for (int i = 1; i < g.arsize; i++) {
            const double x = i * g.delx;
            const double f =
                S > 0 ? std::expm1(-S * (1 - x)) / (std::expm1(-S) * x * (1 - x))
                      : std::exp(S * x) * std::expm1(S * (1 - x)) / (std::expm1(S) * x * (1 - x));
            ASSERT_TRUE(std::isfinite(u[i])) << i;
            if (f > 1e-300)
                ASSERT_NEAR(u[i] / f, 1.0, 1e-12) << i;
            else
                ASSERT_LT(u[i], 1e-290) << i;
        }
    }
}

TEST(PRFHazardSC, ZeroDensityGivesZeroInEveryBin) {
    const Grid g = grid_for(50);
    const std::vector<double> u(static_cast<std::size_t>(g.arsize) + 1, 0.0);
    for (int j = 1; j <= 10; j++) EXPECT_EQ(PRFHazardSC(j, 10, u.data(), g), 0.0) << j;
}

TEST(PRFHazardSC, NeutralEquilibriumGivesOneOverJ) {
    // THETA = OMEGA = 1: the exact spectrum is 1/j.
    // Bin 1 integrates 1/x against n x (1-x)^(n-1) down to x = 0, and the first
    // cell holds u[1] instead of growing like 1/x: that cell alone is short by
    // about n*delx/2 of E_1 (the chord above the convex 1/x in the other cells
    // gives some back), so bin 1 is held to n*delx/2. Bins j >= 2 see the first
    // cell only through x^j; what is left is the chord error, second order in
    // n*delx, plus the 1e-5 relative stopping rule of the bin integral.
    for (double ne : {100.0, 1000.0}) {
        const Grid g = grid_for(ne);
        const auto u = equilibrium(0.0, 1.0, 1.0, g);
        for (int n : {10, 20}) {
            const double nd = n * g.delx;
            for (int j = 1; j < n; j++) {
                SCOPED_TRACE("Ne " + std::to_string(ne) + ", n " + std::to_string(n) + ", j " +
                             std::to_string(j));
                const double tol = j == 1 ? nd / 2 : nd * nd + 2e-5;
                EXPECT_NEAR(PRFHazardSC(j, n, u.data(), g) * j, 1.0, tol);
            }
        }
    }
}

// E_j / THETA of the equilibrium density, from the closed form
//   E_j / (THETA OMEGA) = n/(j(n-j)) (1 - e^-S 1F1(j; n; S)) / (1 - e^-S),  S = 2 gamma OMEGA,
// evaluated at 50 digits by sampled_equilibrium.py (which also checks it
// against direct quadrature). `tol` is the relative error allowed at
// Ne = 1000: about twice what the program reaches there. Bin 1 is limited by
// the first cell; bins with a small count (20,7,-50) are accepted by the
// absolute floor 1e-10 of the stopping rule after five stages, which costs
// them 0.6% whatever Ne is; (100,3,-200) has its mass within a few cells of 0.
struct SelectedCase {
    int n, j;
    double gamma, omega, exact, tol;
};
const SelectedCase kSelected[] = {
    {20, 1, -5, 1, 0.69784258592369912, 1e-3},
    {20, 7, -50, 1, 2.4548790957697344e-7, 1.2e-2},
    {20, 19, 3, 1, 0.24565286749960247, 4e-5},
    {100, 3, -200, 1, 0.0026440708715355654, 1.6e-2},
    {20, 2, -5, 1, 0.24274066362194813, 4e-4},
    {20, 10, -1, 1, 0.055836449001418522, 2e-5},
    {20, 1, 10, 1, 1.0526315660093994, 8e-4},
    {10, 5, -0.5, 2, 0.23092522986849841, 2e-5},
};

TEST(PRFHazardSC, SelectedEquilibriumMatchesTheClosedForm) {
    const Grid g = grid_for(1000);
    for (const auto& c : kSelected) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", j " + std::to_string(c.j) + ", gamma " +
                     std::to_string(c.gamma) + ", OMEGA " + std::to_string(c.omega));
        // THETA = 1.5 checks that the density carries THETA as a plain factor.
        const auto u = equilibrium(c.gamma, 1.5, c.omega, g);
        const double e = PRFHazardSC(c.j, c.n, u.data(), g) / 1.5;
        EXPECT_NEAR(e / c.exact - 1, 0.0, c.tol);
    }
}

TEST(PRFHazardSC, BinOneErrorFallsWithTheGridSpacing) {
    // (n, j, gamma) = (20, 1, -5): relative error about 4e-2 at Ne = 100,
    // 5e-4 at 1000 and 4e-6 at 5000.
    const SelectedCase& c = kSelected[0];
    struct Case {
        double ne, tol;
    } cases[] = {{100, 6e-2}, {1000, 1e-3}, {5000, 1e-5}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ne);
        const Grid g = grid_for(k.ne);
        const auto u = equilibrium(c.gamma, 1.0, 1.0, g);
        EXPECT_NEAR(PRFHazardSC(c.j, c.n, u.data(), g) / c.exact - 1, 0.0, k.tol);
    }
}

TEST(PRFHazardSC, SmallBinsAreAcceptedAtTheAbsoluteFloor) {
    // The stopping rule takes |dss| <= 1e-5 |ss| or |dss| <= 1e-10. Scaling
    // the density by a power of two scales every stage exactly, so only the
    // absolute floor can tell the two runs apart: bin 3 of (100, -200) at
    // Ne = 1000 needs seven stages as it stands, but scaled by 2^-40 it is
    // accepted at the fifth, at the five-stage estimate. Both values come
    // from the bin integral written out in sampled_equilibrium.py.
    const Grid g = grid_for(1000);
    auto u = equilibrium(-200, 1.0, 1.0, g);
    EXPECT_NEAR(PRFHazardSC(3, 100, u.data(), g) / 0.0026658539258426874, 1.0, 1e-12);
    for (double& v : u) v = std::ldexp(v, -40);
    EXPECT_NEAR(std::ldexp(PRFHazardSC(3, 100, u.data(), g), 40) / 0.0041419006669534478, 1.0,
                1e-12);
}

TEST(PRFHazardSC, ReportsABinThatNeedsAllFifteenStages) {
    // A density whose bin-1 integral is 0 and never converges.
    const test::CancellingTents t;
    const Grid& g = t.g;
    const std::vector<double>& u = t.u;

    test::Captured said;
    const double e = PRFHazardSC(1, 3, u.data(), g);
    EXPECT_TRUE(std::isfinite(e));
    EXPECT_LT(std::fabs(e), 1e-4);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(said.text, m,
                                 std::regex("j=16,JMAX=15\\): integral = (\\S+), eps = (\\S+)\n"
                                            "PRFHazardSC - Too many steps in routing qromo")))
        << said.text;
    EXPECT_EQ(m[1].str(), format("%e", e));
    EXPECT_GT(std::stod(m[2].str()), 1e-10);
}

}  // namespace
}  // namespace dfe
