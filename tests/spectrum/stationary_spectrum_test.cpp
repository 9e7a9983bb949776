#include "spectrum/stationary_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "spectrum/extrapolated_spectrum.h"
#include "spectrum/solver.h"
#include "spectrum/remembered_reference.h"
#include "spectrum/strong_selection_reference.h"

namespace dfe {
namespace {

// History fields in order: OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2.
const History kEquilibrium{1, 0, 1, 0, 1, 0};
// Size 0.4826, then the reference size for 0.1775: forgotten from |gamma| 65.
const History kLastEpoch01775{0.4826, 0.1775, 1, 0, 1, 0};
// Size 2, then the reference size for 0.5: forgotten from |gamma| 23.
const History kLastEpoch05{2, 0.5, 1, 0, 1, 0};
// Size 0.5 for 0.05, then the reference size for 0.02: forgotten from 575.
const History kShortLastEpoch{1, 0.07, 0.5, 0.05, 1, 0};
// Ends at size 0.5 after 0.3 there: forgotten from 38.4, closed form at 0.5.
const History kEndsSmall{1, 0.3, 0.5, 0.3, 1, 0};

std::vector<double> accurate_row(double gamma, int n, const History& h, double ne, int level) {
    std::vector<double> row(static_cast<std::size_t>(n) + 1, 0.0);
    ExtrapolatedSpectrum kernel;
    kernel.compute(gamma, n, h, grid_constants(ne, 1.0), level, row.data());
    return row;
}

// Both ways of summing (the Poisson-weighted series below a = max(800,
// n^2/2), the integral over (0, infinity) above it) against the closed form
// at 60 digits, bin n included, to a few hundred rounding errors: the
// series adds up to some 6000 terms by recurrence.
TEST(StationarySpectrum, MatchesTheClosedFormFromGammaMinusOneToMinus1e5) {
    for (const auto& r : test::strong_selection_references()) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " nu " << r.nu << " gamma " << r.gamma);
        std::vector<double> e(static_cast<std::size_t>(r.n) + 1);
        stationary_sampled_spectrum(r.gamma, r.nu, 1.0, r.n, e.data());
        for (std::size_t j = 1; j <= r.E.size(); j++)
            EXPECT_NEAR(e[j] / r.E[j - 1], 1.0, 1e-10) << "j " << j;
    }
    // THETA scales every bin.
    std::vector<double> one(21), many(21);
    stationary_sampled_spectrum(-5000, 1, 1, 20, one.data());
    stationary_sampled_spectrum(-5000, 1, 1000, 20, many.data());
    for (int j = 1; j <= 20; j++) EXPECT_DOUBLE_EQ(many[j], 1000 * one[j]);
}

TEST(StationarySpectrum, LastEpochAndWhenAHistoryIsForgotten) {
    const double never = std::numeric_limits<double>::infinity();
    struct Case {
        History h;
        double size, since, smallest;
    } cases[] = {
        {kEquilibrium, 1, never, 1},
        {kLastEpoch01775, 1, 0.1775, 0.4826},
        {kShortLastEpoch, 1, 0.02, 0.5},
        {kEndsSmall, 0.5, 0.3, 0.5},
        // TAU cuts the second epoch: its size is the last one
        {{1, 0.4, 2, 0.3, 0.25, 0.5}, 0.25, 0.1, 0.25},
        // epochs of the same size are one epoch (0.1 at size 1, then 0.3);
        // at the size of OMEGA all the way back, the history never changed
        {{0.5, 0.6, 0.5, 0.2, 1, 0.1}, 1, 0.4, 0.5},
        {{1, 0.6, 1, 0.2, 1, 0.1}, 1, never, 1},
        {{1, 0.6, 3, 0.2, 1, 0.1}, 1, 0.4, 1},
        // an epoch of no length changes nothing
        {{2, 0.5, 0.1, 0, 1, 0}, 1, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "OMEGA " << c.h.OMEGA << " TAU " << c.h.TAU);
        const LastEpoch e = last_epoch(c.h);
        EXPECT_EQ(e.size, c.size);
        if (c.since == never)
            EXPECT_EQ(e.since_change, never);
        else
            EXPECT_NEAR(e.since_change, c.since, 1e-15);
        EXPECT_EQ(e.smallest_size, c.smallest);
    }
    // ln(1e5) / 0.1775 = 64.86
    EXPECT_FALSE(history_forgotten(-64.8, kLastEpoch01775));
    EXPECT_TRUE(history_forgotten(-64.9, kLastEpoch01775));
    EXPECT_TRUE(history_forgotten(-1e-3, kEquilibrium));
    EXPECT_FALSE(history_forgotten(0, kEquilibrium));
    EXPECT_FALSE(history_forgotten(5, kEquilibrium));
    // a negative OMEGA (warned of, not refused) has no stationary density
    EXPECT_FALSE(history_forgotten(-10, History{-0.5, 0, 1, 0, 1, 0}));
    // 2 |gamma| 0.4826 >= 1500 from |gamma| 1554.1
    EXPECT_FALSE(fixed_mass_vanishes(-1554, kLastEpoch01775));
    EXPECT_TRUE(fixed_mass_vanishes(-1555, kLastEpoch01775));
}

// --accurate rows against the closed form at the last size: at equilibrium
// (Ne 800, every listed bin, bin n included) and after histories that
// |gamma| times the last epoch has forgotten (bins 1..n-1; bin n holds the
// fixed mass of the grids as well). These bins do not depend on Ne, so the
// histories run at Ne 200 to keep the test fast. And no bin of any row is
// negative, also where the history is not forgotten: the short last epoch at
// gamma -316, Ne 200, extrapolates to below 0 in bins 81 and 83..100 of n 100
// (counts of 1e-81 and less).
TEST(ExtrapolatedSpectrum, StrongSelectionTakesTheClosedFormOnceTheHistoryIsForgotten) {
    struct Case {
        const char* name;
        History h;
        double nu, ne;  // size of the references, grid
    } cases[] = {
        {"equilibrium", kEquilibrium, 1, 800},
        {"size 1 for 0.1775", kLastEpoch01775, 1, 200},
        {"size 1 for 0.5", kLastEpoch05, 1, 200},
        {"size 1 for 0.02", kShortLastEpoch, 1, 200},
        {"size 0.5 for 0.3", kEndsSmall, 0.5, 200},
    };
    int compared = 0;
    for (const Case& c : cases) {
        for (const auto& r : test::strong_selection_references()) {
            if (r.nu != c.nu) continue;
            SCOPED_TRACE(testing::Message() << c.name << ", n " << r.n << " gamma " << r.gamma);
            const bool equilibrium = c.h.TAU == 0;
            const auto row = accurate_row(r.gamma, r.n, c.h, c.ne, 2);
            for (int j = 1; j <= r.n; j++) {
                EXPECT_GE(row[j], 0.0) << "j " << j;
                EXPECT_TRUE(std::isfinite(row[j])) << "j " << j;
            }
            if (!history_forgotten(r.gamma, c.h)) continue;
            const std::size_t last = equilibrium ? r.E.size() : std::min<std::size_t>(r.E.size(), r.n - 1);
            for (std::size_t j = 1; j <= last; j++)
                EXPECT_NEAR(row[j] / r.E[j - 1], 1.0, 1e-5) << "j " << j;
            compared++;
        }
    }
    // every coefficient at equilibrium (2 x 11) and the strong ones after
    // each history: 2 x (7 + 8 + 5 + 7)
    EXPECT_EQ(compared, 76);
}

// Where the history is not forgotten, against rows of the grids alone on far
// finer grids (remembered_reference.h): --accurate at Ne 800 is within 2e-5
// in every bin with E_j >= 1e-6 E_1. Measured at most 5.9e-6 (gamma -100
// after 0.02, n 100, bin 11); the grids alone at Ne 800 were 4.3e-5 off at
// gamma -60 after 0.1775 and 5.8e-3 at -316 after 0.02.
double worst_error(const std::vector<double>& row, const test::RememberedReference& r) {
    double worst = 0;
    for (int j = 1; j <= r.n; j++) {
        const double ref = r.E[static_cast<std::size_t>(j) - 1];
        if (ref < 1e-6 * r.E[0]) continue;
        worst = std::max(worst, std::fabs(row[static_cast<std::size_t>(j)] / ref - 1));
    }
    return worst;
}

const History& reference_history(int history) {
    static const History histories[] = {kLastEpoch01775, kLastEpoch05, kShortLastEpoch};
    return histories[history];
}

TEST(ExtrapolatedSpectrum, RememberedHistoriesAgreeWithAFinerReference) {
    int compared = 0;
    for (const auto& r : test::remembered_references()) {
        const History& h = reference_history(r.history);
        SCOPED_TRACE(testing::Message() << "history " << r.history << ", n " << r.n << ", gamma "
                                        << r.gamma);
        ASSERT_FALSE(history_forgotten(r.gamma, h));
        const auto row = accurate_row(r.gamma, r.n, h, 800, 2);
        for (int j = 1; j <= r.n; j++) EXPECT_GE(row[static_cast<std::size_t>(j)], 0.0) << "j " << j;
        EXPECT_LT(worst_error(row, r), 2e-5);
        compared++;
    }
    EXPECT_EQ(compared, 11);
}

// The error falls with the grid: after the short last epoch the worst bin of
// n 20 shrinks at least fourfold per doubling of Ne (measured at gamma -100:
// 1.2e-3, 6.4e-5, 2.6e-6 at Ne 200, 400, 800; at -200: 1.6e-4, 2.2e-5,
// 1.4e-6).
TEST(ExtrapolatedSpectrum, RememberedHistoriesConvergeWithTheGrid) {
    int compared = 0;
    for (const auto& r : test::remembered_references()) {
        if (r.history != 2 || r.n != 20 || !(r.gamma == -100 || r.gamma == -200)) continue;
        SCOPED_TRACE(testing::Message() << "gamma " << r.gamma);
        const double e200 = worst_error(accurate_row(r.gamma, r.n, kShortLastEpoch, 200, 2), r);
        const double e400 = worst_error(accurate_row(r.gamma, r.n, kShortLastEpoch, 400, 2), r);
        const double e800 = worst_error(accurate_row(r.gamma, r.n, kShortLastEpoch, 800, 2), r);
        EXPECT_LT(e400, e200 / 4);
        EXPECT_LT(e800, e400 / 4);
        compared++;
    }
    EXPECT_EQ(compared, 2);
}

}  // namespace
}  // namespace dfe
