// Accurate rows of several coefficients computed together in the lanes of
// every kernel this processor has, against the rows computed one at a time:
// the same doubles, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "spectrum/extrapolated_spectrum.h"
#include "spectrum/lane_step.h"

namespace dfe {
namespace {

struct Case {
    const char* what;
    History h;  // OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2
    double ne;
    int level;
};

// Coefficients of every kind of row: beneficial, neutral, deleterious ones
// that remember their history (three grids at level 2), and deleterious
// ones that have forgotten it, with and without a fixed mass.
const std::vector<double> kMixed = {-0.5, 3.0, -20.0, 0.0, -4000.0, -1e6, 12.5, -1.25, -90.0,
                                    50.0, -7.0, 0.75};

TEST(ExtrapolatedLanes, EveryRowIsTheOneAtATimeRowInEveryKernel) {
    const Case cases[] = {
        {"size 2 then size 1 for 0.5", {2, 0.5, 1, 0, 1, 0}, 40, 2},
        {"three epochs", {0.8, 0.3, 0.25, 0.1, 3, 0.15}, 40, 2},
        {"three epochs, three grids", {0.8, 0.3, 0.25, 0.1, 3, 0.15}, 24, 3},
        // the last epoch shorter than one step of the base grid
        {"short last epoch", {1, 0.25002, 0.5, 0.15, 2, 0.1}, 40, 2},
        // Ne not whole: no grid of Ne/2
        {"Ne 20.5", {2, 0.2, 1, 0, 1, 0}, 20.5, 2},
        {"equilibrium", {1.5, 0, 1, 0, 1, 0}, 40, 3},
    };
    const int n = 9;
    ExtrapolatedSpectrum one;
    for (const LaneKernel& kernel : available_lane_kernels()) {
        // One instance for every case: what a batch leaves in it never
        // reaches the next.
        ExtrapolatedLanes lanes(kernel);
        for (const Case& c : cases) {
            const SolverConstants k = grid_constants(c.ne, 50.0);
            // One row, fewer rows than lanes, more than the lanes.
            for (std::size_t count : {std::size_t{1}, std::size_t{3}, kMixed.size()}) {
                SCOPED_TRACE(testing::Message() << kernel.name << ", " << c.what << ", "
                                                << count << " rows");
                std::vector<std::vector<double>> got(count, std::vector<double>(n + 1, -1.0));
                std::vector<double*> rows;
                for (auto& r : got) rows.push_back(r.data());
                lanes.compute(kMixed.data(), static_cast<int>(count), n, c.h, k, c.level,
                              rows.data());
                for (std::size_t l = 0; l < count; l++) {
                    std::vector<double> want(n + 1, -1.0);
                    one.compute(kMixed[l], n, c.h, k, c.level, want.data());
                    EXPECT_EQ(std::memcmp(got[l].data(), want.data(), want.size() * sizeof(double)),
                              0)
                        << "gamma " << kMixed[l];
                }
            }
        }
    }
}

}  // namespace
}  // namespace dfe
