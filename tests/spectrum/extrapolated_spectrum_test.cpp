#include "spectrum/extrapolated_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/errors.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "spectrum/cache.h"
#include "spectrum/prefetch.h"
#include "spectrum/sampling_matrix.h"
#include "spectrum/stationary_reference.h"
#include "spectrum/whole_steps.h"
#include "support/model.h"
#include "support/moments.h"

namespace dfe {
namespace {

// History fields in order: OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2.
const History kStationary{1, 0, 1, 0, 1, 0};

std::vector<double> accurate_row(double gamma, int n, const History& h, double ne, int level) {
    std::vector<double> row(static_cast<std::size_t>(n) + 1, 0.0);
    ExtrapolatedSpectrum kernel;
    kernel.compute(gamma, n, h, grid_constants(ne, 1.0), level, row.data());
    return row;
}

TEST(WholeStepPlan, GivesEveryEpochAWholeNumberOfSteps) {
    struct Case {
        History h;
        double ne;
        long long steps[3];
        double length[3];
    } cases[] = {
        // TAU 0.5 at Ne 200: 3200 steps, where repeated addition of delt
        // takes 3199
        {{2, 0.5, 1, 0, 1, 0}, 200, {0, 0, 3200}, {0, 0, 0.5}},
        {{1, 0.57, 2, 0.5, 0.1, 0.05}, 400, {6400, 640, 256}, {0.5, 0.05, 0.02}},
        // an epoch cut off by TAU, and the epochs after it empty
        {{1, 0.3, 0.5, 0.5, 0.1, 0.05}, 100, {960, 0, 0}, {0.3, 0, 0}},
        // length rounded to the nearest step: 0.01 / (1/3200) = 32, 1e-5
        // rounds to 0 but still gets its one step
        {{1, 0.01001, 2, 0.01, 3, 1e-5}, 100, {32, 1, 0}, {0.01, 1e-5, 0}},
        // no time at all: equilibrium
        {{1, 0, 2, 0, 3, 0}, 100, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "TAU " << c.h.TAU << " Ne " << c.ne);
        const WholeStepPlan p = whole_step_plan(c.h, grid_constants(c.ne, 1.0).delt);
        for (int e = 0; e < 3; e++) {
            EXPECT_EQ(p.steps[e], c.steps[e]) << "epoch " << e;
            EXPECT_NEAR(p.length[e], c.length[e], 1e-15) << "epoch " << e;
        }
        EXPECT_NEAR(p.start[2] + p.length[2], c.h.TAU, 1e-15);
    }
}

// Against the closed form, compared as cache rows: --accurate at Ne 800
// within 1e-6 in every bin (1e-5 for gamma -200, whose mass lies within a few
// cells of 0), and --accurate 3 closer still.
TEST(ExtrapolatedSpectrum, StationarySpectraMatchTheClosedForm) {
    test::ModelSettings m;
    m.samplesize = 100;
    set_model(m);
    DiffusionSolver unused;  // the accurate rows bring their own solvers
    for (const auto& r : test::stationary_references()) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " gamma " << r.gamma);
        const double tol = r.gamma == -200 ? 1e-5 : 1e-6;
        for (int level : {2, 3}) {
            accurate_level = level;
            std::vector<double> row(static_cast<std::size_t>(r.n) + 1);
            compute_spectrum_row(r.gamma, r.n, kStationary, grid_constants(800, 1.0), 5, 1, unused,
                                 row.data());
            EXPECT_EQ(row[0], r.gamma);
            for (int j = 1; j < r.n; j++)
                EXPECT_NEAR(row[j] / r.E[j - 1], 1.0, level == 2 ? tol : tol / 100)
                    << "level " << level << " j " << j;
        }
    }
    accurate_level = 0;
}

// With whole steps the solver's error is first order and smooth: the
// differences between the spectra at Ne 400, 800 and 1600 halve (n 100,
// gamma -5, size 2 before a change to the reference size 0.5 ago). Measured
// over all bins together, since a bin whose first-order term changes sign
// has tiny differences of no fixed ratio.
TEST(ExtrapolatedSpectrum, WholeStepsConvergeWithOrderOne) {
    const History h{2, 0.5, 1, 0, 1, 0};
    const int n = 100;
    std::vector<double> e[3];
    for (int t = 0; t < 3; t++) {
        const SolverConstants k = grid_constants(400 << t, 1.0);
        DiffusionSolver ds;
        ds.allocate(k.arsize);
        run_whole_steps(-5, h, whole_step_plan(h, grid_constants(400, 1.0).delt), 1 << t, k, ds);
        e[t].assign(n + 1, 0.0);
        sampling_matrix(n, k.arsize)->apply(ds.u.data(), e[t].data());
        e[t][n] += ds.u[k.arsize];
    }
    double coarse = 0, fine = 0;
    for (int j = 1; j <= n; j++) {
        coarse += std::fabs(e[0][j] - e[1][j]) / e[1][j];
        fine += std::fabs(e[1][j] - e[2][j]) / e[1][j];
    }
    EXPECT_NEAR(coarse / fine, 2.0, 0.15);
}

// Neutral histories against the exact moment system of the sample spectrum
// (n 10, THETA 1, from equilibrium at size 1); two of them end in a short
// epoch, where the default keeps a floor in bins 1 and 2.
TEST(ExtrapolatedSpectrum, NeutralHistoriesMatchTheMomentSystem) {
    struct Case {
        const char* name;
        History h;  // OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2
        std::vector<test::Epoch> epochs;
        double tol2;  // bound on --accurate at Ne 400
    } cases[] = {
        // Measured: at most 8.1e-7 (bin 2). New copies entering 1/size cells
        // from 0 instead of at the first cell leave 7.5e-5 in bin 1.
        {"size 0.3 for 0.2", {1, 0.2, 0.3, 0.2, 1, 0}, {{0.3, 0.2}}, 1e-5},
        // Measured: 1.17e-4 (bin 1). After the last change of size the
        // density forms a layer within a few hundredths of frequency 0 that
        // the grid of Ne 400 does not resolve; no placement of the input
        // removes it, the second elimination of --accurate 3 brings it to
        // 1.6e-6.
        {"size 2 for 0.5, 0.1 for 0.05, 1 for 0.02",
         {1, 0.57, 2, 0.5, 0.1, 0.05},
         {{2, 0.5}, {0.1, 0.05}, {1, 0.02}},
         1.3e-4},
        // Measured: 3.1e-5 (bin 1), the same layer.
        {"size 0.5 for 0.05, 1 for 0.02",
         {1, 0.07, 0.5, 0.05, 1, 0},
         {{0.5, 0.05}, {1, 0.02}},
         4e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto xi = test::moment_spectrum(10, 1.0, 1.0, c.epochs);
        // Three grids remove the first and the second order: within 1e-5 at
        // Ne 400 in every bin (measured: at most 1.6e-6).
        const auto r3 = accurate_row(0, 10, c.h, 400, 3);
        for (int j = 1; j < 10; j++) EXPECT_NEAR(r3[j] / xi[j], 1.0, 1e-5) << "j " << j;
        // Two grids leave the second order, which falls fourfold per
        // doubling of Ne.
        const auto a = accurate_row(0, 10, c.h, 400, 2), b = accurate_row(0, 10, c.h, 800, 2);
        double worst_a = 0, worst_b = 0;
        for (int j = 1; j < 10; j++) {
            const double ea = std::fabs(a[j] / xi[j] - 1);
            EXPECT_LT(ea, c.tol2) << "j " << j;
            worst_a = std::fmax(worst_a, ea);
            worst_b = std::fmax(worst_b, std::fabs(b[j] / xi[j] - 1));
        }
        EXPECT_NEAR(worst_a / worst_b, 4.0, 0.2);
    }
}

// A large sample reads the first cells hardest. At n 100, Ne 400, the worst
// bins measured are 9.6e-7 for --accurate and 6.8e-10 for --accurate 3; new
// copies entering 1/size cells from 0 leave 1.1e-2 and 4.7e-4, and entering
// at the first cell but added to the density after the solve instead of in
// its right-hand side, 4.7e-4 and 8.3e-6.
TEST(ExtrapolatedSpectrum, ALargeSampleAfterASmallEpoch) {
    const History h{1, 0.2, 0.3, 0.2, 1, 0};
    const int n = 100;
    const auto xi = test::moment_spectrum(n, 1.0, 1.0, {{0.3, 0.2}});
    const auto a = accurate_row(0, n, h, 400, 2), a3 = accurate_row(0, n, h, 400, 3);
    for (int j = 1; j < n; j++) {
        EXPECT_NEAR(a[j] / xi[j], 1.0, 2e-6) << "j " << j;
        EXPECT_NEAR(a3[j] / xi[j], 1.0, 1e-8) << "j " << j;
    }
}

TEST(ExtrapolatedSpectrum, NeedsWholeCellsUpToFrequencyOne) {
    for (double ne : {100.25, 3.5}) {
        SCOPED_TRACE(ne);
        try {
            accurate_row(-1, 10, kStationary, ne, 2);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, format("Error: --accurate needs 2*Ne to be a whole number of at least "
                                     "8 (Ne = %f)\n",
                                     ne));
        }
    }
}

// Rows computed ahead, on the calling thread or on workers, are the rows each
// request computes on its own, bit for bit (threads 0: no look-ahead).
TEST(ExtrapolatedSpectrum, RowsComputedAheadAreTheSerialRows) {
    test::ModelSettings m;
    m.samplesize = 10;
    m.Ne = 50;
    m.THETA = 1;
    const double gammas[] = {-0.5, -3, -20, 0, 2, -7.5};
    std::vector<std::vector<double>> rows[3];
    for (int threads : {0, 1, 4}) {
        set_model(m);
        accurate_level = 2;
        OMEGA = 2;
        TAU = 0.1;
        distrib = 1;
        currj = 1;
        num_threads = threads > 0 ? threads : 1;
        test::Captured quiet;
        if (threads > 0) prefetch_spectrum_rows(gammas, 6);
        for (double g : gammas) expectedsfs1(g);
        ASSERT_EQ(iter, 6);
        const int which = threads == 0 ? 0 : threads == 1 ? 1 : 2;
        for (int r = 0; r < 6; r++)
            rows[which].emplace_back(esfs.row(r), esfs.row(r) + m.samplesize + 1);
    }
    num_threads = 1;
    stop_prefetch_workers();
    reset_state();
    for (int r = 0; r < 6; r++) {
        EXPECT_EQ(rows[1][r], rows[0][r]) << "row " << r << ", one thread";
        EXPECT_EQ(rows[2][r], rows[0][r]) << "row " << r << ", four threads";
    }
}

}  // namespace
}  // namespace dfe
