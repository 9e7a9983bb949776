// sample_all_bins advances every bin integral together and reads sampling
// probabilities from a table; each bin must still equal PRFHazardSC for that
// bin alone, bit for bit, and say the same things in the same order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spectrum/sampling.h"
#include "spectrum/solver.h"
#include "support/densities.h"
#include "support/model.h"

namespace dfe {
namespace {

TEST(SampleAllBins, EqualsEachBinIntegralBitForBit) {
    struct Case {
        int n;
        double Ne;
        double gamma;
        double tau;  // 0: the equilibrium density itself
    } cases[] = {
        {10, 50, 0.0, 0.0},    {20, 100, -5.0, 0.0}, {7, 30.5, 3.0, 0.2},
        {40, 60, -40.0, 0.3},  {1, 20, 0.0, 0.1},    {100, 50, -2.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " Ne=" << c.Ne << " gamma=" << c.gamma);
        const SolverConstants k = grid_constants(c.Ne, 10);
        DiffusionSolver s;
        s.allocate(k.arsize);
        s.tridag(c.gamma, History{0.5, c.tau, 2.0, c.tau / 3, 1, 0}, k);
        const Grid g{k.delx, k.arsize};
        std::vector<double> all(static_cast<std::size_t>(c.n) + 1, 0.0);
        sample_all_bins(c.n, s.u.data(), g, all.data());
        for (int j = 1; j <= c.n; j++) {
            const double one = PRFHazardSC(j, c.n, s.u.data(), g);
            EXPECT_EQ(std::signbit(one), std::signbit(all[static_cast<std::size_t>(j)])) << "bin " << j;
            EXPECT_EQ(one, all[static_cast<std::size_t>(j)]) << "bin " << j;
        }
    }
}

TEST(SampleAllBins, BinsThatRunOutOfStagesReportInBinOrder) {
    // A density whose bin 1 of n = 3 never converges (the other bins do).
    const test::CancellingTents t;
    const Grid& g = t.g;
    const std::vector<double>& u = t.u;
    std::string one_by_one;
    {
        test::Captured cap;
        for (int j = 1; j <= 3; j++) PRFHazardSC(j, 3, u.data(), g);
        one_by_one = cap.text;
    }
    test::Captured cap;
    std::vector<double> all(4);
    sample_all_bins(3, u.data(), g, all.data());
    EXPECT_NE(one_by_one.find("Too many steps"), std::string::npos);
    EXPECT_EQ(cap.text, one_by_one);
}

}  // namespace
}  // namespace dfe
