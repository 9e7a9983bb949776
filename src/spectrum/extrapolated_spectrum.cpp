#include "spectrum/extrapolated_spectrum.h"

#include <cmath>

#include "numeric/errors.h"
#include "spectrum/sampling_matrix.h"
#include "spectrum/stationary_spectrum.h"
#include "spectrum/whole_steps.h"

namespace dfe {

double richardson(double coarse, double fine, int p) {
    const double f = std::ldexp(1.0, p);
    return (f * fine - coarse) / (f - 1);
}

void ExtrapolatedSpectrum::compute(double gamma, int n, const History& h, const SolverConstants& k,
                                   int level, double* row) {
    BUG_CHECK(level == 2 || level == 3);
    // The matrix needs whole cells up to frequency 1 and six interior nodes
    // at each end.
    if (!(k.Ne + k.Ne == std::floor(k.Ne + k.Ne)) || k.arsize < 8)
        fatal("Error: --accurate needs 2*Ne to be a whole number of at least 8 (Ne = %f)\n", k.Ne);

    // A deleterious density that has forgotten its history is the closed
    // form at the last size in bins 1..n (bin n without its fixed mass); the
    // grids then give the fixed mass alone, and at equilibrium there is none.
    const bool equilibrium = whole_step_plan(h, k.delt).total() == 0;
    const bool forgotten = history_forgotten(gamma, h);
    const bool no_fixed_mass = equilibrium || fixed_mass_vanishes(gamma, h);
    if (forgotten) stationary_sampled_spectrum(gamma, last_epoch(h).size, k.THETA, n, row);
    if (forgotten && no_fixed_mass) return;

    // Two grids leave the second-order error of the solver, which grows like
    // gamma^2 near frequency 0 (at Ne 800, 1.6e-5 at gamma -10 and 5.9e-4
    // at -60 after a change of size 0.1775 ago). A deleterious row that still
    // remembers its history therefore takes three grids, Ne/2, Ne and 2 Ne,
    // and removes that order too: the same finest grid, about 5% more work,
    // and 2.0e-7 and 4.3e-5 at those two coefficients. A grid of Ne/2 needs
    // Ne whole and at least 8; otherwise the row keeps two grids.
    const bool halve = level == 2 && !equilibrium && !forgotten && gamma < 0 &&
                       k.Ne == std::floor(k.Ne) && k.Ne >= 8;
    const int grids = halve ? 3 : level;
    const SolverConstants base = halve ? grid_constants(k.Ne / 2, k.THETA) : k;
    const WholeStepPlan plan = whole_step_plan(h, base.delt);

    for (int g = 0; g < grids; g++) {
        const int factor = 1 << g;
        const SolverConstants kg = grid_constants(base.Ne * factor, base.THETA);
        DiffusionSolver& ds = solvers_[g];
        if (static_cast<int>(ds.u.size()) != kg.arsize + 1) ds.allocate(kg.arsize);
        if (equilibrium)
            equilibrium_density(gamma, kg.THETA, h.OMEGA, Grid{kg.delx, kg.arsize}, ds.u.data());
        else
            run_whole_steps(gamma, h, plan, factor, kg, ds);
        std::vector<double>& e = spectra_[g];
        e.assign(static_cast<std::size_t>(n) + 1, 0.0);
        if (!forgotten) sampling_matrix(n, kg.arsize)->apply(ds.u.data(), e.data());
        if (!no_fixed_mass) e[n] += ds.u[kg.arsize];
    }

    const int p1 = equilibrium ? 4 : 1, p2 = equilibrium ? 6 : 2;
    const std::vector<double>& finest = spectra_[grids - 1];
    for (int j = forgotten ? n : 1; j <= n; j++) {
        const double r01 = richardson(spectra_[0][j], spectra_[1][j], p1);
        double v = grids == 2 ? r01 : richardson(r01, richardson(spectra_[1][j], spectra_[2][j], p1), p2);
        // An expected count is never negative. Where the extrapolation
        // overshoots below 0 (a bin whose count is tiny next to the grid's
        // error), the bin takes the finest grid's own value, and 0 when that
        // is negative too.
        if (v < 0) v = finest[j] >= 0 ? finest[j] : 0.0;
        if (forgotten)
            row[j] += v;
        else
            row[j] = v;
    }
}

void extrapolated_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                               int level, double* row) {
    // One per thread: the buffers of three grids are reused by every row
    // the thread computes.
    thread_local ExtrapolatedSpectrum kernel;
    kernel.compute(gamma, n, h, k, level, row);
}

}  // namespace dfe
