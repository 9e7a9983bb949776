// Neutral spectra through histories of changing size against the exact,
// grid-free moment system of the sample spectrum (support/moments.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gsl/gsl_integration.h>

#include "spectrum/cache.h"
#include "spectrum/sampling.h"
#include "spectrum/solver.h"
#include "support/moments.h"

namespace dfe {
namespace {

using test::Epoch;
using test::moment_spectrum;

constexpr int kN = 10;

struct Case {
    const char* what;
    History h;  // OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2
    std::vector<Epoch> epochs;
};

// Each history with its epochs in the form the moment system takes them.
const Case kShrinkThenShortRecovery{"size 2 for 0.5, 0.1 for 0.05, 1 for 0.02",
                                    History{1, 0.57, 2, 0.5, 0.1, 0.05},
                                    {{2, 0.5}, {0.1, 0.05}, {1, 0.02}}};
const Case kHalfThenShortRecovery{"size 0.5 for 0.05, then 1 for 0.02",
                                  History{1, 0.07, 0.5, 0.05, 1, 0}, {{0.5, 0.05}, {1, 0.02}}};
const Case kSmallNoRecovery{"size 0.3 for 0.2", History{1, 0.2, 0.3, 0.2, 1, 0}, {{0.3, 0.2}}};

TEST(MomentReference, MatchesTheExactValues) {
    // Exact values (theta 1, n 10, from equilibrium at size 1), to 12 digits.
    struct Quoted {
        const Case* c;
        double xi[kN - 1];
    } quoted[] = {
        {&kShrinkThenShortRecovery,
         {0.473466686992, 0.309578094954, 0.258894827162, 0.223327164091, 0.194568256798,
          0.170476798849, 0.150028138188, 0.132584326964, 0.117687752450}},
        {&kHalfThenShortRecovery,
         {0.851968989419, 0.46639070897, 0.325304878603, 0.248071853234, 0.199554081213,
          0.16657138201, 0.142839187133, 0.124997203825, 0.111110790071}},
        {&kSmallNoRecovery,
         {0.429766046989, 0.270629654275, 0.212103658612, 0.179157534355, 0.156761775632,
          0.139887875180, 0.126365446274, 0.115096487790, 0.105460125704}},
    };
    for (const auto& q : quoted) {
        SCOPED_TRACE(q.c->what);
        const auto xi = moment_spectrum(kN, 1.0, 1.0, q.c->epochs);
        for (int j = 1; j < kN; j++) EXPECT_NEAR(xi[j], q.xi[j - 1], 1e-10) << "bin " << j;
    }
    // A long epoch forgets where it started; theta scales the whole spectrum.
    const auto settled = moment_spectrum(kN, 2.0, 3.0, {{0.25, 40.0}});
    for (int j = 1; j < kN; j++) EXPECT_NEAR(settled[j], 0.25 * 2.0 / j, 1e-12) << "bin " << j;
}

// Largest relative error over bins 1..n-1 of a spectrum against the reference.
double worst_error(const std::vector<double>& e, const std::vector<double>& ref) {
    double worst = 0;
    for (int j = 1; j < kN; j++) worst = std::max(worst, std::fabs(e[j] / ref[j] - 1));
    return worst;
}

// Bins 1..n-1 of the cache row the program computes for history h.
std::vector<double> default_row(const History& h, double ne) {
    const SolverConstants k = grid_constants(ne, 1.0);
    DiffusionSolver s;
    s.allocate(k.arsize);
    std::vector<double> row(kN + 1, 0.0);
    compute_spectrum_row(0.0, kN, h, k, /*tdiv=*/5, /*fixed=*/1, s, row.data());
    return row;
}

TEST(NeutralHistory, TheDefaultConvergesWhenTheLastEpochIsLong) {
    // Errors of the default row fall with the grid, about fourfold from Ne
    // 250 to 1000 (more where bin 1 changes sign). Each tolerance is about 1.5
    // times the worst bin measured at Ne 1000 (given with the Ne 250 figure),
    // and the fall must be at least 2.5-fold. New copies of a smaller or
    // larger epoch entering at index 1 instead of 1/size (with the same
    // first moment) leave 5.2e-4 in the last row and fail it.
    struct Row {
        Case c;
        double tol;
    } rows[] = {
        // 9.8e-4 (bin 3), then 2.5e-4 (bin 3).
        {{"size 2, then 1 for 0.5", History{2, 0.5, 1, 0, 1, 0}, {{1, 0.5}}}, 3.7e-4},
        // 5.1e-3 (bin 1), then 1.9e-4 (bin 1).
        {kSmallNoRecovery, 2.8e-4},
        // 7.5e-4 (bin 1), then 1.2e-4 (bin 2).
        {{"size 0.5 for 0.1, 2 for 0.2, 1 for 0.3", History{1, 0.6, 0.5, 0.1, 2, 0.2},
          {{0.5, 0.1}, {2, 0.2}, {1, 0.3}}},
         1.9e-4},
        // 1.2e-3 (bin 1), then 1.8e-4 (bin 1): the bottleneck of the history
        // below with a long recovery.
        {{"size 2 for 0.5, 0.1 for 0.05, 1 for 0.3", History{1, 0.85, 2, 0.5, 0.1, 0.05},
          {{2, 0.5}, {0.1, 0.05}, {1, 0.3}}},
         2.6e-4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.c.what);
        const auto ref = moment_spectrum(kN, 1.0, r.c.h.OMEGA, r.c.epochs);
        const double coarse = worst_error(default_row(r.c.h, 250), ref);
        const double fine = worst_error(default_row(r.c.h, 1000), ref);
        EXPECT_LE(fine, r.tol);
        EXPECT_GE(coarse / fine, 2.5);
    }
}

// Bins 1..n-1 of the solver's density integrated cell by cell, each cell by
// 8-point Gauss-Legendre, which is exact for the integrand the bin integral
// reads (a polynomial of degree n+1 on every cell).
std::vector<double> cell_by_cell(const History& h, double ne) {
    const SolverConstants k = grid_constants(ne, 1.0);
    DiffusionSolver s;
    s.allocate(k.arsize);
    s.tridag(0.0, h, k);
    const Grid g{k.delx, k.arsize};
    gsl_integration_glfixed_table* t = gsl_integration_glfixed_table_alloc(8);
    std::vector<double> e(kN + 1, 0.0);
    for (int j = 1; j < kN; j++) {
        for (int c = 0; c < k.arsize; c++) {
            const double a = c * k.delx, b = (c + 1) * k.delx;
            for (std::size_t q = 0; q < 8; q++) {
                double x, w;
                gsl_integration_glfixed_point(a, b, q, &x, &w, t);
                e[j] += w * mrate(j, kN, s.u.data(), x, g);
            }
        }
    }
    gsl_integration_glfixed_table_free(t);
    return e;
}

TEST(NeutralHistory, AfterAShortLastEpochTheDensityStillConverges) {
    // A short epoch at the reference size after a smaller one leaves x f(x)
    // with a dip within a few hundredths of frequency 0, which the bin
    // integral's first 81 midpoints do not resolve; its stopping rule accepts
    // them anyway, so the default row keeps bin 1 about 3e-3 (first history)
    // and 9e-4 (second) off at any Ne. The density itself converges: its
    // integral taken cell by cell falls as 1/Ne in every bin. Measured worst
    // bins (bin 1): 1.5e-2 and 3.6e-3 at Ne 250 and 1000 for the first, 3.7e-3
    // and 9.5e-4 at 500 and 2000 for the second; tolerances are 1.3 times the
    // finer figure and the fall at least 3.5-fold.
    struct Row {
        Case c;
        double coarse_ne, tol;
    } rows[] = {{kShrinkThenShortRecovery, 250, 4.7e-3}, {kHalfThenShortRecovery, 500, 1.25e-3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.c.what);
        const auto ref = moment_spectrum(kN, 1.0, r.c.h.OMEGA, r.c.epochs);
        const auto ec = cell_by_cell(r.c.h, r.coarse_ne), ef = cell_by_cell(r.c.h, 4 * r.coarse_ne);
        const double coarse = worst_error(ec, ref), fine = worst_error(ef, ref);
        EXPECT_LE(fine, r.tol);
        EXPECT_GE(coarse / fine, 3.5);
    }
}

}  // namespace
}  // namespace dfe
