// Accuracy and cost of the default and the accurate spectra.
//
// 1. Stationary spectra (THETA 1, OMEGA 1) against their closed form for the
//    bins of the accuracy table in docs/accuracy.md: relative error of --accurate at
//    Ne 100 and 800.
// 2. A history (n 100, size 2 until a change to the reference size 0.5 ago,
//    gamma -5): time per coefficient on one thread and the largest relative
//    error over bins 1..n of the default at Ne 1000 and 5000 and of
//    --accurate at Ne 400 and 800, against --accurate 3 at Ne 1600.
// 3. Neutral histories (n 10, THETA 1, from equilibrium at size 1): relative
//    error of --accurate and --accurate 3 at Ne 400 in bin 1, bin 2 and the
//    worst of bins 3..9, against the exact moment system of the sample
//    spectrum.
// 4. Deleterious rows that remember their history (the histories of
//    tests/spectrum/remembered_reference.h): the worst relative error over
//    the bins with E_j >= 1e-6 E_1 of --accurate at Ne 400 and 800 against
//    the grids alone on far finer grids.
//
// Usage: dfescan_accuracy_report [quick]   ("quick" leaves out Ne 5000 and
// the reference run, and compares with --accurate 3 at Ne 800.)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "state/state.h"
#include "spectrum/cache.h"
#include "spectrum/sampling_matrix.h"
#include "spectrum/solver.h"
#include "spectrum/extrapolated_spectrum.h"
#include "spectrum/remembered_reference.h"
#include "support/moments.h"

namespace dfe {
namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One cache row as compute_spectrum_row makes it (divergence term included,
// the same for every method), and the time it took.
std::vector<double> row_of(double gamma, int n, const History& h, double ne, int level,
                           double* secs) {
    accurate_level = level;
    DiffusionSolver ds;
    const SolverConstants k = grid_constants(ne, 1.0);
    ds.allocate(k.arsize);
    std::vector<double> row(static_cast<std::size_t>(n) + 1);
    const auto t0 = std::chrono::steady_clock::now();
    compute_spectrum_row(gamma, n, h, k, 5, 1, ds, row.data());
    if (secs) *secs = seconds_since(t0);
    accurate_level = 0;
    return row;
}

void stationary_table() {
    // The closed form at 80 digits (tests/spectrum/accurate_reference.py,
    // sampled_equilibrium(n, j, gamma)).
    struct Row {
        int n, j;
        double gamma, exact;
    } rows[] = {
        {20, 1, 0, 1},
        {20, 2, 0, 0.5},
        {20, 1, -5, 0.69784258592369908},
        {20, 2, -5, 0.24274066362194813},
        {20, 10, -1, 0.055836449001418521},
        {20, 7, -50, 2.4548790957697343e-07},
        {20, 19, 3, 0.24565286749960247},
        {20, 1, 10, 1.0526315660093994},
        {100, 1, 0, 1},
        {100, 97, 0, 0.010309278350515464},
        {100, 3, -200, 0.0026440708715355652},
        {100, 50, -2, 0.0048783800647875823},
    };
    const History stationary{1, 0, 1, 0, 1, 0};
    std::printf("Stationary spectra, relative error of --accurate\n");
    std::printf("| n | j | gamma | Ne = 100 | Ne = 800 |\n");
    for (const Row& r : rows) {
        std::printf("| %d | %d | %g |", r.n, r.j, r.gamma);
        for (double ne : {100.0, 800.0}) {
            // bin n holds the divergence term; the table's bins are below it
            const auto row = row_of(r.gamma, r.n, stationary, ne, 2, nullptr);
            std::printf(" %+.1e |", row[r.j] / r.exact - 1);
        }
        std::printf("\n");
    }
}

void matrix_product_time() {
    const int n = 100, N = 1600;
    const auto w = sampling_matrix(n, N);
    std::vector<double> u(N + 1, 1.0), e(n + 1);
    const int reps = 2000;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++) {
        u[1] = r;
        w->apply(u.data(), e.data());
    }
    std::printf("\nOne product with the sampling matrix, n %d, Ne %d: %.3f ms (e %g)\n", n, N / 2,
                seconds_since(t0) / reps * 1e3, e[1]);
}

void history_table(bool quick) {
    const int n = 100;
    const History h{2, 0.5, 1, 0, 1, 0};
    const double gamma = -5;
    double secs;
    std::printf("\nHistory: n %d, size 2 until a change to size 1 at TAU 0.5, gamma %g\n", n, gamma);
    const double ref_ne = quick ? 800 : 1600;
    const auto ref = row_of(gamma, n, h, ref_ne, 3, &secs);
    std::printf("reference: --accurate 3 at Ne %g, %.2f s\n", ref_ne, secs);
    auto report = [&](const char* what, double ne, int level) {
        if (level) {
            // The matrices of this grid are built at the first row and
            // kept; time a second row, as every later coefficient costs.
            double first;
            row_of(gamma + 1, n, h, ne, level, &first);
            std::printf("  (first row with --accurate at Ne %g, matrices built: %.3f s)\n", ne, first);
        }
        const auto row = row_of(gamma, n, h, ne, level, &secs);
        double worst = 0, worst_low = 0;
        int at = 0;
        for (int j = 1; j <= n; j++) {
            const double e = std::fabs(row[j] / ref[j] - 1);
            if (e > worst) worst = e, at = j;
            if (j <= n / 2) worst_low = std::fmax(worst_low, e);
        }
        std::printf("| %s | %g | %.3f s | %.1e (bin %d) | %.1e |\n", what, ne, secs, worst, at,
                    worst_low);
    };
    std::printf("| method | Ne | time per coefficient | largest relative error | in bins 1..%d |\n",
                n / 2);
    report("default", 1000, 0);
    if (!quick) report("default", 5000, 0);
    report("--accurate", 400, 2);
    report("--accurate", 800, 2);
    report("--accurate 3", 400, 3);
}

void neutral_history_table() {
    const int n = 10;
    struct Case {
        const char* name;
        History h;  // OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2
        std::vector<test::Epoch> epochs;
    } cases[] = {
        {"size 2 for 0.5, 0.1 for 0.05, 1 for 0.02",
         {1, 0.57, 2, 0.5, 0.1, 0.05},
         {{2, 0.5}, {0.1, 0.05}, {1, 0.02}}},
        {"size 0.5 for 0.05, then 1 for 0.02", {1, 0.07, 0.5, 0.05, 1, 0}, {{0.5, 0.05}, {1, 0.02}}},
        {"size 0.3 for 0.2", {1, 0.2, 0.3, 0.2, 1, 0}, {{0.3, 0.2}}},
    };
    std::printf("\nNeutral histories, n %d, Ne 400, against the moment system\n", n);
    std::printf("| history | method | bin 1 | bin 2 | bins 3-9 |\n");
    for (const Case& c : cases) {
        const auto xi = test::moment_spectrum(n, 1.0, 1.0, c.epochs);
        for (int level : {2, 3}) {
            const auto row = row_of(0, n, c.h, 400, level, nullptr);
            double rest = 0;
            for (int j = 3; j < n; j++) rest = std::fmax(rest, std::fabs(row[j] / xi[j] - 1));
            std::printf("| %s | %s | %+.1e | %+.1e | <= %.1e |\n", c.name,
                        level == 2 ? "--accurate" : "--accurate 3", row[1] / xi[1] - 1,
                        row[2] / xi[2] - 1, rest);
        }
    }
}

void remembered_table() {
    const History histories[] = {{0.4826, 0.1775, 1, 0, 1, 0}, {2, 0.5, 1, 0, 1, 0},
                                 {1, 0.07, 0.5, 0.05, 1, 0}};
    const char* names[] = {"size 0.4826, then 1 for 0.1775", "size 2, then 1 for 0.5",
                           "size 0.5 for 0.05, then 1 for 0.02"};
    std::printf("\nRemembered deleterious histories, worst bin with E_j >= 1e-6 E_1, against the\n"
                "grids alone on far finer grids\n");
    std::printf("| history | n | gamma | --accurate, Ne 400 | --accurate, Ne 800 |\n");
    for (const auto& r : test::remembered_references()) {
        std::printf("| %s | %d | %.4g |", names[r.history], r.n, r.gamma);
        for (double ne : {400.0, 800.0}) {
            std::vector<double> row(static_cast<std::size_t>(r.n) + 1);
            extrapolated_spectrum_row(r.gamma, r.n, histories[r.history], grid_constants(ne, 1.0), 2,
                                      row.data());
            double worst = 0;
            int at = 0;
            for (int j = 1; j <= r.n; j++) {
                const double ref = r.E[static_cast<std::size_t>(j) - 1];
                if (ref < 1e-6 * r.E[0]) continue;
                const double e = std::fabs(row[static_cast<std::size_t>(j)] / ref - 1);
                if (e > worst) worst = e, at = j;
            }
            std::printf(" %.1e (bin %d) |", worst, at);
        }
        std::printf("\n");
    }
}

}  // namespace
}  // namespace dfe

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
    dfe::stationary_table();
    dfe::matrix_product_time();
    dfe::history_table(quick);
    dfe::neutral_history_table();
    dfe::remembered_table();
    return 0;
}
