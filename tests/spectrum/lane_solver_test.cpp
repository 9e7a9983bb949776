// The lane solver against the one-coefficient solver: every lane must leave
// its solver exactly as that solver's own tridag would, for every lane
// kernel this processor has, bit for bit (signed zeros and NaN payloads
// included), with the same messages and the same memory for continuation.
#include "spectrum/lane_solver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "numeric/errors.h"

namespace dfe {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_vector(const std::vector<double>& got, const std::vector<double>& want,
                        const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); i++)
        ASSERT_TRUE(same_bits(got[i], want[i]))
            << name << "[" << i << "]: " << got[i] << " against " << want[i];
}

// Every value a solver keeps; what only its next run can show (whether it
// has run and the time of its last step) is checked by continuing both.
void expect_same_solver(const DiffusionSolver& got, const DiffusionSolver& want) {
    expect_same_vector(got.u, want.u, "u");
    expect_same_vector(got.rhs, want.rhs, "rhs");
    expect_same_vector(got.D, want.D, "D");
    expect_same_vector(got.Q, want.Q, "Q");
    expect_same_vector(got.lft, want.lft, "lft");
    expect_same_vector(got.mid, want.mid, "mid");
    expect_same_vector(got.rt, want.rt, "rt");
    expect_same_vector(got.piv, want.piv, "piv");
    expect_same_vector(got.mul, want.mul, "mul");
    expect_same_vector(got.neglft, want.neglft, "neglft");
    expect_same_vector(got.midm2, want.midm2, "midm2");
    auto memory = [](const DiffusionSolver& s) {
        return std::vector<double>{s.lasttime,    s.lastOMEGA,  s.lastOMEGA_B, s.lastTAU_B,
                                   s.lastOMEGA_B2, s.lastTAU_B2, s.lastGAMMA,   s.oldsize,
                                   s.gam_,         s.gam2_,      s.tnew,        s.tnew2};
    };
    expect_same_vector(memory(got), memory(want), "memory value");
    EXPECT_EQ(got.newfreq, want.newfreq);
    EXPECT_EQ(got.newfreq2, want.newfreq2);
}

const SolverConstants kGrid = grid_constants(40, 3.0);

// What a lane's solver did before the lane run, relative to that run.
// DensityOnly is a fresh solver that holds its density alone (the lanes
// lend it the vectors of each rebuild).
enum class Before { DensityOnly, ShorterSameRun, SameRun, LongerSameRun, OtherCoefficient, Nothing };
const Before kBefore[] = {Before::DensityOnly,   Before::ShorterSameRun,   Before::SameRun,
                          Before::LongerSameRun, Before::OtherCoefficient, Before::Nothing};
const int kBefores = sizeof kBefore / sizeof kBefore[0];

void prepare(DiffusionSolver& s, Before b, double gamma, History h, bool twin) {
    if (b == Before::DensityOnly && !twin) {
        s.allocate_density_only(kGrid.arsize);
        return;
    }
    s.allocate(kGrid.arsize);
    std::string quiet;
    MessageCapture capture(&quiet);
    switch (b) {
        case Before::DensityOnly:
        case Before::Nothing: return;
        case Before::ShorterSameRun: h.TAU = h.TAU / 3; break;  // continued, from another epoch
        case Before::SameRun: break;                            // warns, no step
        case Before::LongerSameRun: h.TAU = h.TAU * 2; break;   // restarts
        case Before::OtherCoefficient: gamma = gamma + 1; break;
    }
    s.tridag(gamma, h, kGrid);
}

TEST(LaneSolver, EveryLaneIsTheOneCoefficientSolver) {
    // Negative, zero, positive, a tie, nearly neutral, strong selection.
    const double gammas[] = {-12.5, 0.0, 4.0, 4.0, -1e-9, 30.0, -100.0, 0.5, -3.0, 1e-3, -50.0,
                             7.0, -0.0, 2.0, -7.5, 11.0, -20.0, 0.25, -1.0};
    const int total = sizeof gammas / sizeof gammas[0];
    const struct {
        const char* name;
        History h;  // OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2
    } shapes[] = {
        {"one change", {2.0, 0.3, 1, 0, 1, 0}},
        {"three epochs", {0.8, 0.4, 0.25, 0.1, 3, 0.15}},
        {"inverse bottleneck", {1.5, 0.2, 4, 0.05, 1, 0}},
        {"epoch B2 of length 0", {1.0, 0.2, 0.5, 0.1, 2, 0}},
        {"within one step", {2.0, kGrid.delt / 2, 0.5, 0.1, 1, 0}},
    };
    // Every kernel, its lanes of one size forming -lft and rt anew at every
    // step or loading them.
    std::vector<std::pair<const LaneKernel*, bool>> variants;
    for (const LaneKernel& kernel : available_lane_kernels())
        for (bool form : {true, false}) variants.push_back({&kernel, form});
    for (const auto& [kernel_of, form] : variants) {
        const LaneKernel& kernel = *kernel_of;
        LaneSolver lanes(kernel);
        lanes.form_coefficients(form);
        lanes.allocate(kGrid.arsize);
        const int W = lanes.width();
        for (const auto& shape : shapes) {
            // Fewer coefficients than lanes, exactly as many, and more (in
            // several calls, the last one part full).
            for (int count : {1, W > 1 ? W - 1 : 1, W, 2 * W + 3}) {
                if (count > total) count = total;
                SCOPED_TRACE(std::string(kernel.name) + (form ? " forming, " : " loading, ") +
                             shape.name + ", " + std::to_string(count) + " coefficients");
                std::vector<DiffusionSolver> got(static_cast<std::size_t>(count)),
                    want(static_cast<std::size_t>(count));
                std::vector<std::string> said(static_cast<std::size_t>(count)),
                    want_said(static_cast<std::size_t>(count));
                for (int i = 0; i < count; i++) {
                    const Before b = kBefore[i % kBefores];
                    prepare(got[i], b, gammas[i], shape.h, false);
                    prepare(want[i], b, gammas[i], shape.h, true);
                    MessageCapture capture(&want_said[i]);
                    want[i].tridag(gammas[i], shape.h, kGrid);
                }
                for (int first = 0; first < count; first += W) {
                    const int m = std::min(W, count - first);
                    std::vector<DiffusionSolver*> group;
                    for (int i = first; i < first + m; i++) group.push_back(&got[i]);
                    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(m));
                    lanes.tridag(group.data(), gammas + first, m, shape.h, kGrid,
                                 said.data() + first, errors.data());
                    for (const auto& e : errors) EXPECT_FALSE(e);
                }
                for (int i = 0; i < count; i++) {
                    SCOPED_TRACE("coefficient " + std::to_string(gammas[i]) + ", lane " +
                                 std::to_string(i % W));
                    EXPECT_EQ(said[i], want_said[i]);
                    if (got[i].density_only()) {
                        expect_same_vector(got[i].u, want[i].u, "u");
                        EXPECT_TRUE(same_bits(got[i].lasttime, want[i].lasttime));
                        EXPECT_TRUE(same_bits(got[i].lastGAMMA, want[i].lastGAMMA));
                        EXPECT_TRUE(same_bits(got[i].oldsize, want[i].oldsize));
                        continue;
                    }
                    expect_same_solver(got[i], want[i]);
                    // The memory left for continuation: both go on alike.
                    History later = shape.h;
                    later.TAU = later.TAU + 0.05;
                    std::string quiet;
                    MessageCapture capture(&quiet);
                    got[i].tridag(gammas[i], later, kGrid);
                    want[i].tridag(gammas[i], later, kGrid);
                    expect_same_vector(got[i].u, want[i].u, "u after continuing");
                    EXPECT_TRUE(same_bits(got[i].lasttime, want[i].lasttime));
                }
            }
        }
    }
}

TEST(LaneSolver, AFatalConditionStopsItsLaneAsItStopsTheSolver) {
    // One copy of epoch B lies beyond half of Ne = 10: every lane that steps
    // fails at its first rebuild; a lane that continues without stepping
    // only warns.
    const SolverConstants k = grid_constants(10, 1.0);
    const History h{1, 0.5, 0.09, 0.1, 1, 0.1};
    const History done{1, 0.5, 1, 0.1, 1, 0.1};  // runs, then "continues" below
    for (const LaneKernel& kernel : available_lane_kernels()) {
        SCOPED_TRACE(kernel.name);
        LaneSolver lanes(kernel);
        lanes.allocate(k.arsize);
        const int m = std::min(3, lanes.width());
        std::vector<DiffusionSolver> got(3), want(3);
        const double gammas[] = {-2.0, 0.0, 5.0};
        std::vector<History> hs = {h, h, done};
        for (int i = 0; i < 3; i++) {
            got[i].allocate(k.arsize);
            want[i].allocate(k.arsize);
        }
        {
            std::string quiet;
            MessageCapture capture(&quiet);
            got[2].tridag(gammas[2], done, k);
            want[2].tridag(gammas[2], done, k);
        }
        // The lanes share one history: the third runs the failing one only
        // when there are too few lanes for it.
        DiffusionSolver* group[] = {&got[0], &got[1], &got[2]};
        std::vector<std::string> said(3);
        std::vector<std::exception_ptr> errors(3);
        lanes.tridag(group, gammas, m, h, k, said.data(), errors.data());
        for (int i = 0; i < m; i++) {
            SCOPED_TRACE(i);
            std::string want_said;
            MessageCapture capture(&want_said);
            try {
                want[i].tridag(gammas[i], h, k);
                ASSERT_FALSE(errors[i]);
            } catch (const FatalError& e) {
                ASSERT_TRUE(errors[i]);
                try {
                    std::rethrow_exception(errors[i]);
                } catch (const FatalError& f) {
                    EXPECT_EQ(f.text, e.text);
                    EXPECT_EQ(f.text, "Error: Ne too small for given OMEGA_B!\n");
                }
            }
            EXPECT_EQ(said[i], want_said);
            expect_same_solver(got[i], want[i]);
        }
        // Without a place for errors the first is thrown.
        got[0].forget();
        try {
            lanes.tridag(group, gammas, 1, h, k);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, "Error: Ne too small for given OMEGA_B!\n");
        }
    }
}

}  // namespace
}  // namespace dfe
