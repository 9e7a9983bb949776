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
// level 3 combines its three. An extrapolated bin that comes out negative
// takes the finest grid's value, or 0.
#pragma once

#include <vector>

#include "spectrum/solver.h"

namespace dfe {

// The version of the numerics of the accurate spectra. Accurate grid files
// and checkpoints carry it, and rows of another version are never loaded as
// current ones. 1: every row from the grids; 2: a deleterious density that
// has forgotten its history takes the closed form at the last size, one that
// has not takes three grids at level 2, the fixed mass is 0 where it is below
// every double, and no bin is negative.
constexpr int kAccurateNumerics = 2;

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

// Richardson's rule for a quantity with error c h^p: from the values at h
// and h/2, (2^p fine - coarse) / (2^p - 1).
double richardson(double coarse, double fine, int p);

// The same on a thread's own ExtrapolatedSpectrum, kept for the thread's
// life (each worker of the look-ahead computes its rows on its own).
void extrapolated_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                               int level, double* row);

}  // namespace dfe
