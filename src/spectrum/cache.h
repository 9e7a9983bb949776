// The expected spectrum of one selection coefficient, computed once per
// coefficient and kept as a row of the cache `esfs`.
#pragma once

#include "spectrum/solver.h"

namespace dfe {

// Divergence term added to bin n: (T/2) THETA times the fixation factor
// 2g / (1 - exp(-2g)), g = gamma * omega, T = 2 tdiv - TAU (tdiv - TAU when
// fixed is 2).
double divergence_term(double gamma, double omega, double tau, double tdiv, int fixed,
                       double theta);

// Computes row[0..n] for coefficient gamma: row[0] = gamma, row[1..n] the
// expected spectrum with the fixed mass and divergence term in bin n. Runs
// the given solver through history h; with --accurate the spectrum comes
// from the extrapolated spectrum instead and the solver is not touched.
void compute_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                          double tdiv, int fixed, DiffusionSolver& solver, double* row);

// The part of compute_spectrum_row after the solver's run: row[1..n] from
// the density u the solver left for gamma.
void finish_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                         double tdiv, int fixed, const double* u, double* row);

// The history and solver constants of the current parameter point.
History current_history();
SolverConstants current_constants();

// Weight of gamma (currj = 0) or weight times the expected count of bin
// currj; computes and caches the coefficient's whole spectrum on first use.
// In the outgroup mode: weight times bin 1 of the equilibrium density.
double expectedsfs1(double gamma);

// The cache row of gamma, computed (with the run's solver) and kept on a
// miss, as expectedsfs1 does for every bin it is asked for.
int cached_row_index(double gamma);

// Index of the cache row within 1e-7 of gamma (the guessed row first, else
// the lowest), or iter when there is none.
int find_cache_row(double gamma);

}  // namespace dfe
