// The accurate expected spectrum of one coefficient: the density carried
// through the history with whole steps per epoch on the grid of Ne and on
// grids 2 and 4 times finer, sampled with the sampling matrix, and the
// spectra combined by Richardson extrapolation over the grids.
//
// The leading error of the sampling matrix is of order 4 in the grid
// spacing (the next of order 6), that of the solver of order 1 (the next of
// order 2) once the steps are whole. With no solver step (equilibrium) the
// spectra of Ne and 2 Ne are combined as (16 E_2 - E_1)/15, otherwise as
// 2 E_2 - E_1; level 3 adds 4 Ne and eliminates the next order from the
// two combined pairs.
//
// A deleterious density that has forgotten its history (see
// stationary_spectrum.h) takes the closed form of the sampled stationary
// spectrum at the last size in bins 1..n instead, and the grids then give
// the mass fixed during the history alone. A deleterious row that remembers
// its history takes, at level 2, the grids of Ne/2, Ne and 2 Ne combined as
// level 3 combines its three; at either level such a row is the closed form
// at the last size plus the extrapolated difference between each grid's
// density and that grid's own stationary density at the last size, so that
// the grids' error in the stationary layer near frequency 0 cancels. An
// extrapolated bin that comes out negative takes the finest grid's value, or
// 0.
#pragma once

#include <vector>

#include "spectrum/lane_step.h"
#include "spectrum/solver.h"
#include "spectrum/whole_steps.h"

namespace dfe {

// The version of the numerics of the accurate spectra. Accurate grid files
// and checkpoints carry it, and rows of another version are never loaded as
// current ones. 1: every row from the grids; 2: a deleterious density that
// has forgotten its history takes the closed form at the last size, one that
// has not takes three grids at level 2, the fixed mass is 0 where it is below
// every double, and no bin is negative; 3: a deleterious row that remembers
// its history is the closed form at the last size plus what the grids give
// beyond their own stationary density at that size.
constexpr int kAccurateNumerics = 3;

class ExtrapolatedSpectrum {
public:
    // row[1..n] for coefficient gamma through history h on the base grid k
    // (the fixed mass in bin n, no divergence term), from `level` grids (2
    // or 3). 2 Ne must be whole and at least 8.
    void compute(double gamma, int n, const History& h, const SolverConstants& k, int level,
                 double* row);

private:
    DiffusionSolver solvers_[3];
    std::vector<double> spectra_[3];
};

// The rows of several coefficients at once: rows[l][1..n] for gammas[l],
// l < count (any count), each the row ExtrapolatedSpectrum::compute gives,
// bit for bit. The densities of the grids of one spacing and step plan are
// carried through the history together, in the lanes of one kernel.
class ExtrapolatedLanes {
public:
    explicit ExtrapolatedLanes(const LaneKernel& kernel = default_lane_kernel());
    int width() const { return kernel_.width; }

    // As compute above for each coefficient. A fatal condition of any row
    // is thrown once; the rows are then not all written.
    void compute(const double* gammas, int count, int n, const History& h,
                 const SolverConstants& k, int level, double* const* rows);

private:
    // Carries the densities of batch_gammas_[0..m-1] (m <= width) through
    // history h on grid kg, with steps_of_epoch steps in each epoch of
    // plan, into lane_solvers_[l].u.
    void run_batch(int m, const History& h, const WholeStepPlan& plan,
                   const long long* steps_of_epoch, const SolverConstants& kg);

    LaneKernel kernel_;
    std::vector<DiffusionSolver> lane_solvers_;
    std::vector<double> batch_gammas_, density_;
    std::vector<std::vector<double>> spectra_;  // row l, grid g at 3 l + g
    // Lane by lane: the densities, the right-hand sides and the pivots and
    // multipliers, which depend on the coefficient. Shared: the grid vectors and the vectors of
    // the size the lanes form -lft and rt from (lane_step.h).
    std::vector<double> u_, rhs_, piv_, mul_, gam_, gam2_, gammas_;
    std::vector<double> A_, B_, bD_, shared_midm2_;
    double grid_delx_ = 0;
};

// Richardson's rule for a quantity with error c h^p: from the values at h
// and h/2, (2^p fine - coarse) / (2^p - 1).
double richardson(double coarse, double fine, int p);

// The same on a thread's own ExtrapolatedSpectrum, kept for the thread's
// life (each worker of the look-ahead computes its rows on its own).
void extrapolated_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                               int level, double* row);

// ExtrapolatedLanes::compute on a thread's own instance.
void extrapolated_spectrum_rows(const double* gammas, int count, int n, const History& h,
                                const SolverConstants& k, int level, double* const* rows);

}  // namespace dfe
