// The search between grid points (--refine): the bounded simplex on analytic
// objectives, and whole runs on noise-free data made by the model at
// parameters between grid points.
#include "likelihood/refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "likelihood/likelihood.h"
#include "numeric/arrays.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "spectrum/solver.h"
#include "state/state.h"
#include "support/model.h"
#include "support/whole_run.h"

namespace dfe {
namespace {

// ---- The bounded simplex ----

// Two coordinates on [0, 2] and [-10, 10] with grid steps 0.5 and 5.
std::vector<RefineCoordinate> box(double start0, double start1) {
    return {{"p0", 0, 2, 0.5, start0}, {"p1", -10, 10, 5, start1}};
}

TEST(RefineSimplex, PenalisedValueIsSAtTheClampedPointPlusTheSquaredDistanceOutside) {
    const auto c = box(0, 0);
    // S = x0 + x1 / 100, NaN where x1 > 5.
    const RefineObjective S = [](const std::vector<double>& x) {
        return x[1] > 5 ? std::nan("") : x[0] + x[1] / 100;
    };
    struct Case {
        std::vector<double> x, clamped;
        double expected;
    } cases[] = {
        {{1, 2}, {1, 2}, 1.02},
        // 1 grid step below p0's lower end: + 1e4 * 1^2.
        {{-0.5, 2}, {0, 2}, 0.02 + 1e4},
        // 0.5 steps above p0's end and 2 steps below p1's: 1e4 (0.25 + 4).
        {{2.25, -20}, {2, -10}, (2 - 0.1) + 1e4 * (0.25 + 4)},
        // No finite S: 9.9e99 (the penalty vanishes beside it).
        {{1, 8}, {1, 8}, 9.9e99},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.x));
        std::vector<double> clamped;
        double at = 0;
        EXPECT_DOUBLE_EQ(penalised_value(c, S, k.x, &clamped, &at), k.expected);
        EXPECT_EQ(clamped, k.clamped);
    }
}

TEST(RefineSimplex, FindsTheMinimumInsideAndStopsAtTheBoundOutside) {
    // A tilted valley, minimum at (m0, m1); far outside the box in a row it
    // is clamped to the bound.
    struct Case {
        const char* what;
        double m0, m1;
        double want0, want1;
    } cases[] = {
        {"inside", 1.234, 3.21, 1.234, 3.21},
        // On the bound x0 = 2 (a = 2 - m0 = -0.7) the best x1 is m1 - 3a.
        {"beyond p0's upper end", 2.7, -4.5, 2, -4.5 + 2.1},
        // On the bound x1 = -10 (B = -10 - m1 = 15) the best a solves
        // 8a + 6 (B + 3a) / 25 = 0: a = -6B / 218.
        {"below p1's lower end", 1.0, -25, 1.0 - 90.0 / 218, -10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // (x0 - m0)^2 / 0.25 + (x1 - m1 + 3 (x0 - m0))^2 / 25: correlated,
        // each term one unit at one grid step.
        const RefineObjective S = [&](const std::vector<double>& x) {
            const double a = x[0] - k.m0, b = x[1] - k.m1 + 3 * a;
            return a * a / 0.25 + b * b / 25;
        };
        const BoxMinimum r = minimise_in_box(box(1, 0), S);
        EXPECT_NEAR(r.x[0], k.want0, 1e-3 * 0.5);
        EXPECT_NEAR(r.x[1], k.want1, 1e-3 * 5);
        EXPECT_STREQ(r.stop, "size");
        EXPECT_LE(r.evaluations, 400);
        // A value at a bound is the bound itself, so that it is reported.
        if (k.m1 < -10) {
            EXPECT_EQ(r.x[1], -10);
        }
        if (k.m0 > 2) {
            EXPECT_EQ(r.x[0], 2);
        }
    }
}

TEST(RefineSimplex, NoFiniteValueIsNeverTakenAndTheFirstStepsStayInside) {
    // Minimum at x0 = 1.9, but S is NaN above 1.5: the result stays at or
    // below 1.5. The start lies on the upper end of p0, so the first step
    // there goes one grid step down; p1 steps up.
    std::vector<std::vector<double>> seen;
    const RefineObjective S = [&](const std::vector<double>& x) {
        seen.push_back(x);
        if (x[0] > 1.5) return std::nan("");
        return (x[0] - 1.9) * (x[0] - 1.9) + x[1] * x[1] / 100;
    };
    const BoxMinimum r = minimise_in_box(box(2, 0), S);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::vector<double>{2, 0}));
    EXPECT_EQ(seen[1], (std::vector<double>{1.5, 0}));
    EXPECT_EQ(seen[2], (std::vector<double>{2, 5}));
    EXPECT_TRUE(std::isfinite(r.S));
    EXPECT_LE(r.x[0], 1.5);
    EXPECT_NEAR(r.x[0], 1.5, 1e-3);
}

TEST(RefineSimplex, ABoundOfEvaluationsEndsEachSearch) {
    // A flat direction and a slow one: at 12 evaluations a search is cut.
    int calls = 0;
    const RefineObjective S = [&](const std::vector<double>& x) {
        calls++;
        return 1e-3 * x[0];
    };
    const BoxMinimum r = minimise_in_box(box(1, 0), S, 12);
    EXPECT_STREQ(r.stop, "evaluations");
    EXPECT_EQ(r.evaluations, calls);
    // Each of the two searches ends within one iteration (at most a shrink:
    // n + 1 evaluations, plus the reflection and expansion before it).
    EXPECT_LE(calls, 2 * (12 + 5));
}

TEST(RefineSimplex, ProfileIntervalOfAQuadraticIsItsClosedForm) {
    // S = 1/2 (x - a)' H (x - a) with H = [[h00, h01], [h01, h11]]: the
    // profile of x0 (x1 at its best for each x0) is 1/2 (x0 - a0)^2 / V00
    // with V = H^-1, V00 = h11 / det, so the 1.92 cut lies at
    // a0 -+ sqrt(2 * 1.92 * V00); likewise for x1 with V11 = h00 / det. With
    // these values every profile point's best lies inside the box.
    const double a0 = 1, a1 = 0, h00 = 40, h01 = 3, h11 = 0.5;
    const RefineObjective S = [&](const std::vector<double>& x) {
        const double u = x[0] - a0, v = x[1] - a1;
        return 0.5 * (h00 * u * u + 2 * h01 * u * v + h11 * v * v);
    };
    const double det = h00 * h11 - h01 * h01;
    const double w[2] = {std::sqrt(2 * 1.92 * h11 / det), std::sqrt(2 * 1.92 * h00 / det)};
    const double a[2] = {a0, a1};
    const auto c = box(a0, a1);
    for (std::size_t k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        const ProfileInterval i = profile_interval(c, S, k, {a0, a1}, 0);
        // Bisection to 1e-3 grid steps, inner searches to 1e-4 grid steps.
        EXPECT_NEAR(i.lo, a[k] - w[k], 2e-3 * c[k].step);
        EXPECT_NEAR(i.hi, a[k] + w[k], 2e-3 * c[k].step);
        EXPECT_FALSE(i.at_lower || i.at_upper);
    }
    // One coordinate: the profile is S itself, 1.8 -+ sqrt(2 * 1.92 / 4) =
    // 1.8 -+ 0.98, whose upper end lies past the bound 2: it ends there, and
    // says so.
    const std::vector<RefineCoordinate> one = {{"p0", 0, 2, 0.5, 1.8}};
    const RefineObjective S1 = [](const std::vector<double>& x) { return 2 * (x[0] - 1.8) * (x[0] - 1.8); };
    const ProfileInterval i = profile_interval(one, S1, 0, {1.8}, 0);
    EXPECT_NEAR(i.lo, 1.8 - std::sqrt(2 * 1.92 / 4), 1e-3 * 0.5);
    EXPECT_EQ(i.hi, 2);
    EXPECT_TRUE(i.at_upper);
    EXPECT_FALSE(i.at_lower);
}

TEST(RefineSimplex, AHardBoundOfEvaluationsIsNeverPassed) {
    // A bound counted over both searches: the objective is never called
    // once it is spent, whatever the iteration asks for.
    for (int bound : {1, 2, 7, 30}) {
        SCOPED_TRACE(bound);
        int calls = 0;
        const RefineObjective S = [&](const std::vector<double>& x) {
            calls++;
            return (x[0] - 1.3) * (x[0] - 1.3) + (x[1] - 2) * (x[1] - 2);
        };
        SearchLimits limits;
        limits.max_evaluations = bound;
        limits.size_tolerance = 1e-3;
        limits.hard_bound = true;
        const BoxMinimum r = minimise_in_box(box(1, 0), S, limits);
        EXPECT_EQ(calls, bound);
        EXPECT_EQ(r.evaluations, bound);
        EXPECT_STREQ(r.stop, "evaluations");
    }
    // A bound that is not reached: the search ends by size.
    int calls = 0;
    const RefineObjective S = [&](const std::vector<double>& x) {
        calls++;
        return (x[0] - 1.3) * (x[0] - 1.3) + (x[1] - 2) * (x[1] - 2);
    };
    SearchLimits limits;
    limits.max_evaluations = 1000;
    limits.size_tolerance = 1e-3;
    limits.hard_bound = true;
    const BoxMinimum r = minimise_in_box(box(1, 0), S, limits);
    EXPECT_STREQ(r.stop, "size");
    EXPECT_LT(calls, 1000);
    EXPECT_NEAR(r.x[0], 1.3, 1e-2);
}

// The end of a time step is where the solver's loop stops: a run to any time
// in (end - delt, end] takes the same steps and leaves the same density.
TEST(RefineTime, TheEndOfATimeStepIsWhereTheSolversLoopStops) {
    test::ModelSettings m;
    m.Ne = 40;
    m.samplesize = 6;
    test::set_model(m);
    OMEGA = 0.5;
    const SolverConstants k = current_constants();
    struct Case {
        double tau;
    } cases[] = {{1e-9}, {k.delt}, {0.37}, {0.4}, {50 * k.delt}, {1.234567}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tau);
        const double end = time_step_end(c.tau, k.delt);
        EXPECT_GE(end, c.tau);
        EXPECT_LT(end - k.delt, c.tau);
        DiffusionSolver a, b;
        a.allocate(k.arsize);
        b.allocate(k.arsize);
        History h{OMEGA, c.tau, 1, 0, 1, 0};
        a.tridag(-3, h, k);
        EXPECT_EQ(a.lasttime, end);
        h.TAU = end;
        b.tridag(-3, h, k);
        EXPECT_EQ(b.lasttime, end);
        EXPECT_EQ(a.u, b.u);
        // The end is its own end.
        EXPECT_EQ(time_step_end(end, k.delt), end);
    }
}

// ---- The refine of a fit, in-process ----

// Three masses (code 3): p0 at 0, p1 at p2 = -10, the rest at p3 = -1; the
// weights refuse p0 + p1 > 1 with a fatal condition. The box [0, 0.8]^2 holds
// such points, and the truth (0.5, 0.45) lies near that edge, so the simplex
// meets the refusal: each such evaluation counts as 9.9e99 with one line, and
// the search goes on to the truth.
TEST(RefineFit, AFatalConditionInsideAnEvaluationCountsAsNoValue) {
    test::ModelSettings m;
    m.THETA = 1e4;
    m.distrib = 3;
    m.num_dims = 4;
    test::set_model(m);
    const double truth[4] = {0.5, 0.45, -10, -1};
    for (int d = 0; d < 4; d++) param[d] = truth[d];
    LL(0);  // the data: the expected spectrum at the truth
    minp[0] = minp[1] = 0;
    maxp[0] = maxp[1] = 0.8;
    step[0] = step[1] = 4;  // grid steps of 0.2
    minp[2] = maxp[2] = -10;
    minp[3] = maxp[3] = -1;
    step[2] = step[3] = 1;
    param_est_rows = 2;
    param_est = dmatrix(0, 1, 0, num_dims);
    const double start[4] = {0.4, 0.4, -10, -1};  // the best grid point
    for (int d = 0; d < 4; d++) param[d] = param_est[0][d] = start[d];
    const double grid_S = LL(1);
    const double truth_S = [&] {
        for (int d = 0; d < 4; d++) param[d] = truth[d];
        return LL(1);
    }();

    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::string said;
    {
        test::Captured c;
        ASSERT_TRUE(refine_fit(out, 0, 1, grid_S));
        said = c.text;
    }
    std::rewind(out);
    std::string block;
    for (int ch; (ch = std::fgetc(out)) != EOF;) block += static_cast<char>(ch);
    std::fclose(out);

    const std::string refused = "refine: the evaluation at p0 = ";
    const std::size_t first = said.find(refused);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_NE(said.find("counts as 9.9e99: ERROR: pneutral = ", first), std::string::npos);
    EXPECT_NEAR(param[0], truth[0], 1e-3 * truth[0]);
    EXPECT_NEAR(param[1], truth[1], 1e-3 * truth[1]);
    EXPECT_NEAR(-LL(1), -truth_S, 1e-6);
    EXPECT_NE(block.find(format("refined fit = %lf %lf %e\t%e\t%e\t%e\t\n", OMEGA, TAU,
                                param[0], param[1], -10.0, -1.0)),
              std::string::npos)
        << block;
    EXPECT_NE(block.find("refined stop = size\n"), std::string::npos);
    free_dmatrix(param_est, 0, 1, 0, num_dims);
    param_est = nullptr;
    param_est_rows = 0;
}

// ---- Whole runs ----

using test::reported_spectrum;
using test::RunResult;
using test::RunSetup;
using test::run_program;
using test::spectrum_text;
using test::surface_rows;

constexpr int kN = 10;

// The model's expected spectrum at `truth` (one epoch change, TAU 0.4 and
// OMEGA 0.5 unless `history` says otherwise, THETA 5e4, so that every polymorphic bin expects more than 1000
// sites), written as the data of a fit: the report run prints it with six
// decimals.
RunSetup fit_of(const std::string& truth, int fixed, const std::vector<std::string>& truth_options = {},
                const std::string& history = "TAU = 0.4 0.4 1\nOMEGA = 0.5 0.5 1\n") {
    RunSetup s;
    s.fixed = fixed;
    s.THETA = 5e4;
    s.samplesize = kN;
    s.demography = "num_epochs = 2\n" + history;
    for (int j = 1; j <= kN; j++) s.neutral += format("%.17g\n", 1000.0 / j);
    RunSetup report = s;
    report.read_in_snps = 0;
    report.distribution = truth;
    const RunResult r = run_program(report, truth_options);
    EXPECT_EQ(r.status, 0);
    const std::vector<double> E = reported_spectrum(r, kN);
    for (int j = 1; j < kN; j++) EXPECT_GE(E[static_cast<std::size_t>(j)], 1000);
    s.snps = spectrum_text(E);
    return s;
}

// The largest LL among the surface rows of one phase (full precision).
double best_LL(const RunResult& r, const std::string& phase) {
    double best = -INFINITY;
    for (const auto& row : surface_rows(r.files.at("surface.tsv"), phase)) best = std::fmax(best, row.back());
    return best;
}

// The distribution parameters of a fit line's fields after OMEGA and TAU.
std::vector<double> fit_parameters(const std::string& fields) {
    std::vector<double> p;
    double omega = 0, tau = 0;
    int used = 0;
    EXPECT_EQ(std::sscanf(fields.c_str(), "%lf %lf %n", &omega, &tau, &used), 2);
    const char* at = fields.c_str() + used;
    char* end = nullptr;
    for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
        p.push_back(v);
        at = end;
    }
    return p;
}

TEST(RefineRun, FindsTheTruthBetweenGridPoints) {
    struct Case {
        const char* what;
        int fixed;
        std::string truth, grid;
        double p0, p1;
    } cases[] = {
        {"neutral share and a point mass, fixed 0", 0, "distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n",
         "distrib = 2\nP 0.2 0.6 2\nP -20 -5 3\n", 0.37, -13.3},
        {"neutral share and a point mass, fixed 1", 1, "distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n",
         "distrib = 2\nP 0.2 0.6 2\nP -20 -5 3\n", 0.37, -13.3},
        {"gamma: shape and scale, fixed 0", 0,
         "distrib = 6\nP 0.27 0.27 1\nP 17.3 17.3 1\nI 4 0 -1\nI 1 -1 0\n",
         "distrib = 6\nP 0.2 0.4 2\nP 10 30 2\nI 4 0 -1\nI 1 -1 0\n", 0.27, 17.3},
        {"gamma: shape and scale, fixed 1", 1,
         "distrib = 6\nP 0.27 0.27 1\nP 17.3 17.3 1\nI 4 0 -1\nI 1 -1 0\n",
         "distrib = 6\nP 0.2 0.4 4\nP 10 30 4\nI 4 0 -1\nI 1 -1 0\n", 0.27, 17.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s = fit_of(c.truth, c.fixed);
        s.distribution = c.truth;
        const RunResult at_truth = run_program(s, {});
        ASSERT_EQ(at_truth.status, 0);
        s.distribution = c.grid;
        const RunResult grid = run_program(s, {});
        const RunResult r = run_program(s, {"--refine"});
        ASSERT_EQ(r.status, 0) << r.said;
        EXPECT_EQ(r.lines[1], "options = --surface surface.tsv --refine 400");

        // The grid's records are those of the run without the option; the
        // refined block follows them.
        std::vector<std::string> grid_part;
        for (std::size_t k = 0; k < r.lines.size(); k++)
            if (k != 1 && r.lines[k].rfind("refined ", 0) != 0) grid_part.push_back(r.lines[k]);
        EXPECT_EQ(grid_part, grid.lines);
        EXPECT_EQ(r.lines[grid.lines.size() + 1], "refined OMEGA = 0.500000\tTAU = 0.400000");

        const std::vector<double> p = fit_parameters(r.value("refined fit = "));
        ASSERT_EQ(p.size(), 2u);
        EXPECT_NEAR(p[0], c.p0, 1e-3 * std::fabs(c.p0));
        EXPECT_NEAR(p[1], c.p1, 1e-3 * std::fabs(c.p1));
        const double refined = best_LL(r, "refine");
        EXPECT_NEAR(refined, best_LL(at_truth, "grid"), 1e-6);
        EXPECT_EQ(r.value("refined max LL="), format("%f", refined));
        EXPECT_GE(refined, best_LL(r, "grid"));
        EXPECT_EQ(r.value("refined stop = "), "size");
        EXPECT_EQ(r.value("refined warning = "), "");
        // Each interval holds the refined value (and so the truth, within
        // the 1e-3 above).
        for (int d = 0; d < 2; d++) {
            double lo = 0, hi = 0;
            ASSERT_EQ(std::sscanf(r.value(format("refined interval p%d = ", d)).c_str(), "%lf %lf", &lo, &hi), 2);
            EXPECT_LT(lo, p[static_cast<std::size_t>(d)]);
            EXPECT_GT(hi, p[static_cast<std::size_t>(d)]);
        }
        int bins = 0;
        for (const auto& l : r.lines) bins += l.rfind("refined expected sfs[", 0) == 0;
        EXPECT_EQ(bins, kN);
    }
}

// The best row of a phase, as numbers: the demographic values at 2..7, the
// distribution parameters after them, LL last.
std::vector<double> best_row(const RunResult& r, const std::string& phase) {
    std::vector<double> best;
    for (const auto& row : surface_rows(r.files.at("surface.tsv"), phase))
        if (best.empty() || row.back() > best.back()) best = row;
    return best;
}

// "refine: N outer evaluations" of standard output (-1 without one).
int outer_evaluations(const RunResult& r) {
    const std::string key = "refine: ";
    for (std::size_t at = r.said.find(key); at != std::string::npos; at = r.said.find(key, at + 1)) {
        int n = 0;
        char word[16] = {0};
        if (std::sscanf(r.said.c_str() + at, "refine: %d outer %15s", &n, word) == 2 &&
            std::string(word) == "evaluations,")
            return n;
    }
    return -1;
}

// With the demography searched, the outer search moves OMEGA and TAU between
// grid points too. The data are made at a TAU that ends a time step (the
// refine evaluates every TAU at the end of its step, divergence term
// included), so that the truth's likelihood is one the refine can reach.
TEST(RefineRun, TheOuterSearchFindsTheDemographyBetweenGridPoints) {
    const double delt = 1.0 / (40 * 32.0);  // Ne 40
    const double tau = time_step_end(0.37, delt), omega = 0.57;
    const std::string truth = "distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n";
    // The outer search stops at 1e-3 grid steps; at THETA 5e4 a likelihood
    // within 1e-6 of the truth's needs OMEGA within about 1e-5, so the grid
    // steps are 0.05 (a grid of 0.25 stopped 1e-6 to 5e-6 short).
    for (int fixed : {0, 1}) {
        SCOPED_TRACE(fixed);
        RunSetup s = fit_of(truth, fixed, {}, format("TAU = %.17g %.17g 1\nOMEGA = %.17g %.17g 1\n", tau, tau, omega, omega));
        s.distribution = truth;
        const RunResult at_truth = run_program(s, {});
        ASSERT_EQ(at_truth.status, 0);
        s.demography = "num_epochs = 2\nTAU = 0.3 0.45 3\nOMEGA = 0.5 0.65 3\n";
        s.distribution = "distrib = 2\nP 0.2 0.6 2\nP -20 -5 3\n";
        const RunResult r = run_program(s, {"--refine"});
        ASSERT_EQ(r.status, 0) << r.said;
        const std::vector<double> best = best_row(r, "refine");
        ASSERT_EQ(best.size(), 11u);
        EXPECT_NEAR(best[2], omega, 1e-3 * omega);
        EXPECT_LE(std::fabs(best[3] - tau), delt);
        EXPECT_NEAR(best[3], tau, 1e-3 * tau);
        EXPECT_NEAR(best[8], 0.37, 1e-3 * 0.37);
        EXPECT_NEAR(best[9], -13.3, 1e-3 * 13.3);
        EXPECT_NEAR(best.back(), best_LL(at_truth, "grid"), 1e-6);
        EXPECT_GE(best.back(), best_LL(r, "grid"));
        // Every refine evaluation took its TAU at the end of a time step.
        for (const auto& row : surface_rows(r.files.at("surface.tsv"), "refine"))
            ASSERT_EQ(time_step_end(row[3], delt), row[3]) << row[3];
        // The records are those of the refined point: its demography, its
        // likelihood evaluated afresh, and why the search ended.
        EXPECT_EQ(r.value("refined OMEGA = "), format("%lf\tTAU = %lf", best[2], best[3]));
        EXPECT_NEAR(std::stod(r.value("refined max LL=")), best.back(), 2e-6);
        EXPECT_EQ(r.value("refined stop = "), "size");
        EXPECT_EQ(r.value("refined warning = "), "");
        const int outer = outer_evaluations(r);
        EXPECT_GT(outer, 0);
        EXPECT_LE(outer, 400);
    }
}

// A direction in which the likelihood does not change at all (every TAU of
// the range lies within the first time step, so every one ends there) and an
// optimum beyond a demographic range: the search ends within MAXEVAL, says
// why, and a demographic value on a bound gets its warning.
TEST(RefineRun, AFlatDirectionAndADemographicBoundEndTheOuterSearch) {
    const std::string truth = "distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n";
    struct Case {
        const char* what;
        std::string demography;
        const char* maxeval;
        const char* warning;
    } cases[] = {
        {"flat in TAU", "num_epochs = 2\nTAU = 0.0001 0.0005 2\nOMEGA = 0.25 1 3\n", "40", ""},
        {"OMEGA beyond the range", "num_epochs = 2\nTAU = 0.2 0.6 2\nOMEGA = 0.25 0.5 2\n", "400",
         "OMEGA at the upper end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s = fit_of(truth, 0, {}, "TAU = 0.4 0.4 1\nOMEGA = 0.57 0.57 1\n");
        s.demography = c.demography;
        s.distribution = "distrib = 2\nP 0.2 0.6 2\nP -20 -5 3\n";
        const RunResult r = run_program(s, {"--refine", c.maxeval});
        ASSERT_EQ(r.status, 0) << r.said;
        const int outer = outer_evaluations(r);
        EXPECT_GT(outer, 0);
        EXPECT_LE(outer, std::atoi(c.maxeval));
        const std::string stop = r.value("refined stop = ");
        EXPECT_TRUE(stop == "size" || stop == "evaluations") << stop;
        if (outer == std::atoi(c.maxeval)) {
            EXPECT_EQ(stop, "evaluations");
        }
        EXPECT_EQ(r.value("refined warning = "), c.warning);
        EXPECT_GE(best_LL(r, "refine"), best_LL(r, "grid"));
        // Every outer evaluation's rows lie inside the demographic bounds.
        for (const auto& row : surface_rows(r.files.at("surface.tsv"), "refine")) {
            EXPECT_GE(row[2], 0.25);
            EXPECT_LE(row[2], 1.0);
        }
    }
}

// A searched misoriented share (--misid) is one more coordinate: data mixed
// at eps = 0.037 (the report of the truth is mixed at LO), a grid of eps in
// steps of 0.025; the refined fit line ends with eps, as the fit line does.
TEST(RefineRun, TheMisorientedShareIsOneMoreCoordinate) {
    RunSetup s = fit_of("distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n", 0, {"--misid", "0.037", "0.037", "0"});
    s.distribution = "distrib = 2\nP 0.2 0.6 2\nP -20 -5 3\n";
    const RunResult r = run_program(s, {"--misid", "0", "0.1", "4", "--refine"});
    ASSERT_EQ(r.status, 0) << r.said;
    const std::vector<double> p = fit_parameters(r.value("refined fit = "));
    ASSERT_EQ(p.size(), 3u);
    const double truth[3] = {0.37, -13.3, 0.037};
    for (std::size_t k = 0; k < 3; k++) EXPECT_NEAR(p[k], truth[k], 1e-3 * std::fabs(truth[k])) << k;
    EXPECT_GE(best_LL(r, "refine"), best_LL(r, "grid"));
    double lo = 0, hi = 0;
    ASSERT_EQ(std::sscanf(r.value("refined interval misid = ").c_str(), "%lf %lf", &lo, &hi), 2);
    EXPECT_LT(lo, p[2]);
    EXPECT_GT(hi, p[2]);
}

TEST(RefineRun, AnOptimumOutsideTheGridEndsAtTheBoundTheGridVisited) {
    const std::string truth = "distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n";
    struct Case {
        const char* what;
        std::string grid;
        const char* p1;  // as the fit line writes it
        const char* warning;
    } cases[] = {
        {"below the lower end", "distrib = 2\nP 0.2 0.6 2\nP -10 -5 1\n", "-1.000000e+01",
         "p1 at the lower end"},
        // -20 to -14 in 7 intervals visits -20 .. -14.857142857142854 (the
        // eighth sum lies above -14): that is the upper bound.
        {"above the last value visited", "distrib = 2\nP 0.2 0.6 2\nP -20 -14 7\n", "-1.485714e+01",
         "p1 at the upper end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup s = fit_of(truth, 0);
        s.distribution = c.grid;
        const RunResult r = run_program(s, {"--refine", "50"});
        ASSERT_EQ(r.status, 0) << r.said;
        EXPECT_EQ(r.lines[1], "options = --surface surface.tsv --refine 50");
        const std::string fit = r.value("refined fit = ");
        EXPECT_NE(fit.find(std::string("\t") + c.p1 + "\t"), std::string::npos) << fit;
        EXPECT_EQ(r.value("refined warning = "), c.warning);
        EXPECT_GE(best_LL(r, "refine"), best_LL(r, "grid"));
        // Every refined evaluation lies inside the bounds.
        for (const auto& row : surface_rows(r.files.at("surface.tsv"), "refine")) {
            EXPECT_GE(row[8], 0.2);
            EXPECT_LE(row[8], 0.6);
        }
    }
}

// With --alpha the refined point has its own adaptive-substitution record,
// after the refined block; the grid's record stays where it was.
TEST(RefineRun, TheRefinedPointsAlphaRecordFollowsTheBlock) {
    RunSetup s = fit_of("distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n", 0);
    s.distribution = "distrib = 2\nP 0.2 0.6 2\nP -20 -5 3\n";
    const RunResult r = run_program(s, {"--refine", "--alpha", "1000", "1000"});
    ASSERT_EQ(r.status, 0) << r.said;
    std::vector<std::string> keys;
    for (const auto& l : r.lines)
        for (const char* k : {"max LL=", "alpha = ", "refined fit = ", "refined stop = ",
                              "refined alpha = ", "refined alpha counts: ", "refined alpha expected: "})
            if (l.rfind(k, 0) == 0) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"max LL=", "alpha = ", "refined fit = ", "refined stop = ",
                                              "refined alpha = ", "refined alpha counts: ",
                                              "refined alpha expected: "}));
    EXPECT_NE(r.value("refined alpha = "), r.value("alpha = "));
}

TEST(RefineRun, NothingToRefineAndRunsWithoutAFitAreSaidSo) {
    RunSetup s = fit_of("distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n", 0);
    s.distribution = "distrib = 2\nP 0.37 0.37 1\nP -13.3 -13.3 1\n";
    const RunResult none = run_program(s, {"--refine"});
    ASSERT_EQ(none.status, 0);
    EXPECT_NE(none.said.find("refine: nothing to refine: no distribution parameter, misoriented "
                             "share or demographic value takes more than one grid value\n"),
              std::string::npos);
    for (const auto& l : none.lines) EXPECT_NE(l.rfind("refined ", 0), 0u) << l;

    const char* refused = "Error: --refine needs a maximum-likelihood fit: run type 1 or 3 with an "
                          "SNP file or --neutral-data\n";
    RunSetup report = s;
    report.read_in_snps = 0;
    RunSetup resampled_report = report;
    resampled_report.run_type = 3;
    for (const RunSetup& bad : {report, resampled_report}) {
        const RunResult r = run_program(bad, {"--refine"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.said.find(refused), std::string::npos) << r.said;
    }
}

}  // namespace
}  // namespace dfe
