#include "spectrum/extrapolated_spectrum.h"

#include <cmath>
#include <limits>

#include "numeric/errors.h"
#include "spectrum/sampling_matrix.h"
#include "spectrum/stationary_spectrum.h"
#include "spectrum/whole_steps.h"

namespace dfe {

double richardson(double coarse, double fine, int p) {
    const double f = std::ldexp(1.0, p);
    return (f * fine - coarse) / (f - 1);
}

namespace {

// What one accurate row takes: which grids, on which step plan, and what
// the closed form has already given.
struct RowPlan {
    bool equilibrium = false, forgotten = false, no_fixed_mass = false;
    // A deleterious row that remembers its history: the closed form at the
    // last size in row[1..n], and each grid gives its spectrum less that of
    // its own stationary density at the last size (see
    // subtract_grid_stationary).
    bool corrected = false;
    bool done = false;  // the closed form is the whole row
    int grids = 0;
    SolverConstants base{};
    WholeStepPlan plan{};
};

// Decides how the row of gamma is computed; a row that has forgotten its
// history gets its closed form in row[1..n] now.
RowPlan plan_row(double gamma, int n, const History& h, const SolverConstants& k, int level,
                 double* row) {
    BUG_CHECK(level == 2 || level == 3);
    // The matrix needs whole cells up to frequency 1 and six interior nodes
    // at each end.
    if (!(k.Ne + k.Ne == std::floor(k.Ne + k.Ne)) || k.arsize < 8)
        fatal("Error: --accurate needs 2*Ne to be a whole number of at least 8 (Ne = %f)\n", k.Ne);

    RowPlan r;
    // A deleterious density that has forgotten its history is the closed
    // form at the last size in bins 1..n (bin n without its fixed mass); the
    // grids then give the fixed mass alone, and at equilibrium there is none.
    r.equilibrium = whole_step_plan(h, k.delt).total() == 0;
    r.forgotten = history_forgotten(gamma, h);
    r.no_fixed_mass = r.equilibrium || fixed_mass_vanishes(gamma, h);
    const LastEpoch last = last_epoch(h);
    r.corrected = !r.equilibrium && !r.forgotten && gamma < 0 && last.size > 0 &&
                  last.size < std::numeric_limits<double>::infinity();
    if (r.forgotten || r.corrected) stationary_sampled_spectrum(gamma, last.size, k.THETA, n, row);
    if (r.forgotten && r.no_fixed_mass) {
        r.done = true;
        return r;
    }

    // Two grids leave the second-order error of the solver, which grows like
    // gamma^2 near frequency 0 (at Ne 800, 1.6e-5 at gamma -10 and 5.9e-4
    // at -60 after a change of size 0.1775 ago). A deleterious row that still
    // remembers its history therefore takes three grids, Ne/2, Ne and 2 Ne,
    // and removes that order too: the same finest grid, about 5% more work,
    // and 2.0e-7 and 4.3e-5 at those two coefficients. A grid of Ne/2 needs
    // Ne whole and at least 8; otherwise the row keeps two grids.
    const bool halve = level == 2 && !r.equilibrium && !r.forgotten && gamma < 0 &&
                       k.Ne == std::floor(k.Ne) && k.Ne >= 8;
    r.grids = halve ? 3 : level;
    r.base = halve ? grid_constants(k.Ne / 2, k.THETA) : k;
    r.plan = whole_step_plan(h, r.base.delt);
    return r;
}

// The constants of grid g of a row: the base grid made 2^g times finer.
SolverConstants row_grid(const RowPlan& r, int g) {
    return grid_constants(r.base.Ne * (1 << g), r.base.THETA);
}

// The spectrum e[0..n] that grid kg gives from its density u.
void grid_spectrum(const RowPlan& r, int n, const SolverConstants& kg, const double* u,
                   std::vector<double>& e) {
    e.assign(static_cast<std::size_t>(n) + 1, 0.0);
    if (!r.forgotten) sampling_matrix(n, kg.arsize)->apply(u, e.data());
    if (!r.no_fixed_mass) e[n] += u[kg.arsize];
}

// The amount of new copies that one step of the last epoch puts in, on grid
// kg taking `factor` times the plan's steps: the source run_whole_steps
// gives that epoch.
double last_epoch_source(const WholeStepPlan& plan, long long factor, const SolverConstants& kg) {
    for (int e = 2; e >= 0; e--) {
        const long long m = plan.steps[e] * factor;
        if (m == 0) continue;
        const SolverConstants ke = with_time_step(kg, plan.length[e] / static_cast<double>(m));
        return ke.Ne * ke.delt * ke.THETA / ke.delx;
    }
    BUG_CHECK(false);
    return 0;
}

// The density that a step of the last epoch leaves unchanged, in u[1..N-1]
// (u[0] and u[N] are 0). The step solves M u' = (2I - M) u + s e_1, so its
// fixed point solves 2 (M - I) u = s e_1. The interior rows 1..N-1 of M
// (lft, mid, rt of the last size, in ds) form a system of their own, since
// lft[1] and rt[N-1] are 0 (D and Q vanish at both ends); the mass fixed at
// 1 grows without a fixed point and is not part of it. M - I conserves
// mass column by column (each column sums to 0), so the elimination without
// pivoting is stable.
void grid_stationary(const DiffusionSolver& ds, int N, double source, std::vector<double>& u) {
    u.assign(static_cast<std::size_t>(N) + 1, 0.0);
    std::vector<double> c(static_cast<std::size_t>(N) + 1, 0.0);
    const double* lft = ds.lft.data();
    const double* mid = ds.mid.data();
    const double* rt = ds.rt.data();
    double b = mid[1] - 1;
    c[1] = rt[1] / b;
    u[1] = (0.5 * source) / b;
    for (int i = 2; i <= N - 1; i++) {
        b = (mid[i] - 1) - lft[i] * c[static_cast<std::size_t>(i) - 1];
        c[static_cast<std::size_t>(i)] = rt[i] / b;
        u[static_cast<std::size_t>(i)] = -(lft[i] * u[static_cast<std::size_t>(i) - 1]) / b;
    }
    for (int i = N - 2; i >= 1; i--)
        u[static_cast<std::size_t>(i)] -= c[static_cast<std::size_t>(i)] * u[static_cast<std::size_t>(i) + 1];
}

// For a corrected row: takes from the grid's spectrum e[1..n] (its fixed
// mass stays) the sampled spectrum of the grid's own stationary density at
// the last size, from the solver ds that ran the history on grid kg. What
// is left is the grid's account of how far the history still holds the
// density from that stationary state; added to the closed form, the part of
// the grid's error that belongs to the stationary layer near frequency 0
// (width about 1/(2 |gamma| size), which the grid resolves worst) cancels,
// and only the error of the part that is still remembered remains.
void subtract_grid_stationary(const RowPlan& r, int n, const SolverConstants& kg,
                              const DiffusionSolver& ds, long long factor, std::vector<double>& e) {
    if (!r.corrected) return;
    std::vector<double> u, s(static_cast<std::size_t>(n) + 1, 0.0);
    grid_stationary(ds, kg.arsize, last_epoch_source(r.plan, factor, kg), u);
    sampling_matrix(n, kg.arsize)->apply(u.data(), s.data());
    for (int j = 1; j <= n; j++) e[static_cast<std::size_t>(j)] -= s[static_cast<std::size_t>(j)];
}

// Combines the spectra of the row's grids into row[1..n].
void combine_grids(const RowPlan& r, int n, const std::vector<double>* spectra, double* row) {
    const int p1 = r.equilibrium ? 4 : 1, p2 = r.equilibrium ? 6 : 2;
    const std::vector<double>& finest = spectra[r.grids - 1];
    for (int j = r.forgotten ? n : 1; j <= n; j++) {
        const double r01 = richardson(spectra[0][j], spectra[1][j], p1);
        double v = r.grids == 2 ? r01
                                : richardson(r01, richardson(spectra[1][j], spectra[2][j], p1), p2);
        // An expected count is never negative. Where the extrapolation
        // overshoots below 0 (a bin whose count is tiny next to the grid's
        // error), the bin takes the finest grid's own value, and 0 when that
        // is negative too.
        if (r.corrected) {
            // The grids give the difference to the closed form in row[j];
            // a sum below 0 takes the finest grid's difference, or 0.
            const double sum = row[j] + v;
            row[j] = sum >= 0 ? sum : (row[j] + finest[j] >= 0 ? row[j] + finest[j] : 0.0);
            continue;
        }
        if (v < 0) v = finest[j] >= 0 ? finest[j] : 0.0;
        if (r.forgotten)
            row[j] += v;
        else
            row[j] = v;
    }
}

// Copies a solver's vector into lane l of an interleaved one, or back.
void to_lane(const std::vector<double>& v, double* lanes, int l, int width, int n) {
    for (int i = 0; i <= n; i++) lanes[static_cast<long>(i) * width + l] = v[i];
}
void from_lane(const double* lanes, int l, int width, int n, std::vector<double>& v) {
    for (int i = 0; i <= n; i++) v[i] = lanes[static_cast<long>(i) * width + l];
}

}  // namespace

void ExtrapolatedSpectrum::compute(double gamma, int n, const History& h, const SolverConstants& k,
                                   int level, double* row) {
    const RowPlan r = plan_row(gamma, n, h, k, level, row);
    if (r.done) return;
    for (int g = 0; g < r.grids; g++) {
        const SolverConstants kg = row_grid(r, g);
        DiffusionSolver& ds = solvers_[g];
        if (static_cast<int>(ds.u.size()) != kg.arsize + 1) ds.allocate(kg.arsize);
        if (r.equilibrium)
            equilibrium_density(gamma, kg.THETA, h.OMEGA, Grid{kg.delx, kg.arsize}, ds.u.data());
        else
            run_whole_steps(gamma, h, r.plan, 1 << g, kg, ds);
        grid_spectrum(r, n, kg, ds.u.data(), spectra_[g]);
        if (!r.equilibrium) subtract_grid_stationary(r, n, kg, ds, 1 << g, spectra_[g]);
    }
    combine_grids(r, n, spectra_, row);
}

ExtrapolatedLanes::ExtrapolatedLanes(const LaneKernel& kernel) : kernel_(kernel) {}

void ExtrapolatedLanes::compute(const double* gammas, int count, int n, const History& h,
                                const SolverConstants& k, int level, double* const* rows) {
    // One density to carry per row and grid. Grids of one spacing whose
    // epochs take the same numbers of steps step alike whatever the
    // coefficient, so their densities go through one kernel together.
    struct Job {
        int row, grid;
        SolverConstants kg;
        long long steps[3];
    };
    std::vector<RowPlan> plans(static_cast<std::size_t>(count));
    std::vector<Job> jobs;
    for (int l = 0; l < count; l++) {
        RowPlan& r = plans[static_cast<std::size_t>(l)];
        r = plan_row(gammas[l], n, h, k, level, rows[l]);
        if (r.done) continue;
        for (int g = 0; g < r.grids; g++) {
            Job j{l, g, row_grid(r, g), {}};
            for (int e = 0; e < 3; e++) j.steps[e] = r.plan.steps[e] * (1 << g);
            jobs.push_back(j);
        }
    }
    if (spectra_.size() < static_cast<std::size_t>(count) * 3)
        spectra_.resize(static_cast<std::size_t>(count) * 3);
    auto spectrum_of = [&](const Job& j) -> std::vector<double>& {
        return spectra_[static_cast<std::size_t>(j.row) * 3 + static_cast<std::size_t>(j.grid)];
    };
    auto same_grid = [](const Job& a, const Job& b) {
        return a.kg.Ne == b.kg.Ne && a.kg.THETA == b.kg.THETA && a.steps[0] == b.steps[0] &&
               a.steps[1] == b.steps[1] && a.steps[2] == b.steps[2];
    };

    const int W = kernel_.width;
    std::vector<bool> taken(jobs.size(), false);
    std::vector<const Job*> batch;
    for (std::size_t first = 0; first < jobs.size(); first++) {
        if (taken[first]) continue;
        // The jobs of this grid, up to one kernel's width, in row order.
        batch.clear();
        for (std::size_t q = first; q < jobs.size() && static_cast<int>(batch.size()) < W; q++) {
            if (taken[q] || !same_grid(jobs[first], jobs[q])) continue;
            taken[q] = true;
            batch.push_back(&jobs[q]);
        }
        const Job& lead = *batch.front();
        const RowPlan& plan = plans[static_cast<std::size_t>(lead.row)];
        const SolverConstants& kg = lead.kg;
        const int m = static_cast<int>(batch.size());
        if (plan.equilibrium) {
            // Nothing to step: the equilibrium density on each grid.
            density_.resize(static_cast<std::size_t>(kg.arsize) + 1);
            for (const Job* j : batch) {
                equilibrium_density(gammas[j->row], kg.THETA, h.OMEGA, Grid{kg.delx, kg.arsize},
                                    density_.data());
                grid_spectrum(plans[static_cast<std::size_t>(j->row)], n, kg, density_.data(),
                              spectrum_of(*j));
            }
            continue;
        }
        batch_gammas_.resize(static_cast<std::size_t>(m));
        for (int l = 0; l < m; l++) batch_gammas_[static_cast<std::size_t>(l)] = gammas[batch[l]->row];
        run_batch(m, h, plan.plan, lead.steps, kg);
        for (int l = 0; l < m; l++) {
            const RowPlan& rl = plans[static_cast<std::size_t>(batch[l]->row)];
            const DiffusionSolver& ds = lane_solvers_[static_cast<std::size_t>(l)];
            grid_spectrum(rl, n, kg, ds.u.data(), spectrum_of(*batch[l]));
            subtract_grid_stationary(rl, n, kg, ds, 1LL << batch[l]->grid, spectrum_of(*batch[l]));
        }
    }

    std::vector<double> row_spectra[3];
    for (int l = 0; l < count; l++) {
        const RowPlan& r = plans[static_cast<std::size_t>(l)];
        if (r.done) continue;
        for (int g = 0; g < r.grids; g++)
            row_spectra[g].swap(spectra_[static_cast<std::size_t>(l) * 3 + static_cast<std::size_t>(g)]);
        combine_grids(r, n, row_spectra, rows[l]);
        for (int g = 0; g < r.grids; g++)
            row_spectra[g].swap(spectra_[static_cast<std::size_t>(l) * 3 + static_cast<std::size_t>(g)]);
    }
}

void ExtrapolatedLanes::run_batch(int m, const History& h, const WholeStepPlan& plan,
                                  const long long* steps_of_epoch, const SolverConstants& kg) {
    // Each lane is a solver of its own, which selects its size and rebuilds
    // its coefficient vectors as run_whole_steps has it do; only the
    // arithmetic of the steps runs in the lanes, on interleaved copies.
    const int W = kernel_.width;
    const int n = kg.arsize;
    const auto cells = (static_cast<std::size_t>(n) + 1) * static_cast<std::size_t>(W);
    if (lane_solvers_.size() < static_cast<std::size_t>(W)) lane_solvers_.resize(static_cast<std::size_t>(W));
    for (int l = 0; l < m; l++) {
        DiffusionSolver& ds = lane_solvers_[static_cast<std::size_t>(l)];
        if (static_cast<int>(ds.u.size()) != n + 1) ds.allocate(n);
    }
    if (u_.size() != cells) {
        // Lanes beyond m are stepped along on zeros; their values are never
        // read.
        for (std::vector<double>* v : {&u_, &rhs_, &piv_, &mul_})
            v->assign(cells, 0.0);
        gam_.assign(static_cast<std::size_t>(W), 0.0);
        gam2_.assign(static_cast<std::size_t>(W), 0.0);
    }
    // -lft, mid - 2 and rt are formed from the shared vectors, not read.
    const LaneArrays arrays{u_.data(), rhs_.data(), piv_.data(), mul_.data(), nullptr,
                            nullptr,   nullptr,     gam_.data(), gam2_.data()};
    // The vectors of the grid that the lanes form -lft and rt from.
    if (static_cast<int>(A_.size()) != n + 1 || !(grid_delx_ == kg.delx)) {
        A_.assign(static_cast<std::size_t>(n) + 1, 0.0);
        B_.assign(static_cast<std::size_t>(n) + 1, 0.0);
        bD_.assign(static_cast<std::size_t>(n) + 1, 0.0);
        shared_midm2_.assign(static_cast<std::size_t>(n) + 1, 0.0);
        for (int i = 1; i <= n - 1; i++) {
            const double x = i * kg.delx;
            A_[static_cast<std::size_t>(i)] = (1 - 2 * x) * 0.5 + x;
            B_[static_cast<std::size_t>(i)] = (1 - x) * (2 * x);
        }
        grid_delx_ = kg.delx;
    }
    gammas_.assign(static_cast<std::size_t>(W), 0.0);
    for (int l = 0; l < m; l++) gammas_[static_cast<std::size_t>(l)] = batch_gammas_[static_cast<std::size_t>(l)];

    for (int l = 0; l < m; l++) {
        DiffusionSolver& ds = lane_solvers_[static_cast<std::size_t>(l)];
        equilibrium_density(batch_gammas_[static_cast<std::size_t>(l)], kg.THETA, h.OMEGA,
                            Grid{kg.delx, n}, ds.u.data());
        to_lane(ds.u, u_.data(), l, W, n);
    }
    for (int e = 0; e < 3; e++) {
        const long long steps = steps_of_epoch[e];
        if (steps == 0) continue;
        const double dt = plan.length[e] / static_cast<double>(steps);
        const SolverConstants ke = with_time_step(kg, dt);
        const double source = ke.Ne * ke.delt * ke.THETA / ke.delx;
        for (int l = 0; l < m; l++) lane_solvers_[static_cast<std::size_t>(l)].oldsize = -2.0;
        double al = 0, rt0 = 0;
        for (long long i = 0; i < steps; i++) {
            const double t = plan.start[e] + (static_cast<double>(i) + 0.5) * dt;
            // Every lane selects the same size at the same time, so all of
            // them rebuild at once; the vectors that do not depend on the
            // coefficient (D and mid - 2) are then those of the first lane.
            int rebuilt = 0;
            for (int l = 0; l < m; l++) {
                DiffusionSolver& ds = lane_solvers_[static_cast<std::size_t>(l)];
                if (!ds.pop_size(t, batch_gammas_[static_cast<std::size_t>(l)], h, ke)) continue;
                rebuilt++;
                to_lane(ds.piv, piv_.data(), l, W, n);
                to_lane(ds.mul, mul_.data(), l, W, n);
                gam_[static_cast<std::size_t>(l)] = ds.gam_;
                gam2_[static_cast<std::size_t>(l)] = ds.gam2_;
            }
            BUG_CHECK(rebuilt == 0 || rebuilt == m);
            if (rebuilt > 0) {
                const DiffusionSolver& first = lane_solvers_[0];
                for (int q = 0; q <= n; q++)
                    bD_[static_cast<std::size_t>(q)] = ke.be * first.D[static_cast<std::size_t>(q)];
                for (int q = 1; q <= n - 1; q++)
                    shared_midm2_[static_cast<std::size_t>(q)] = first.midm2[static_cast<std::size_t>(q)];
                al = ke.al;
                rt0 = first.rt[0];
            }
            const SharedSize sz{A_.data(), B_.data(), bD_.data(), shared_midm2_.data(), al, rt0};
            kernel_.step_shared_source(n, arrays, sz, gammas_.data(), source);
        }
    }
    for (int l = 0; l < m; l++) from_lane(u_.data(), l, W, n, lane_solvers_[static_cast<std::size_t>(l)].u);
}

void extrapolated_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                               int level, double* row) {
    // One per thread: the buffers of three grids are reused by every row
    // the thread computes.
    thread_local ExtrapolatedSpectrum kernel;
    kernel.compute(gamma, n, h, k, level, row);
}

void extrapolated_spectrum_rows(const double* gammas, int count, int n, const History& h,
                                const SolverConstants& k, int level, double* const* rows) {
    thread_local ExtrapolatedLanes lanes;
    lanes.compute(gammas, count, n, h, k, level, rows);
}

}  // namespace dfe
