// The expected spectrum of one selection coefficient, computed once per
// coefficient and kept as a row of the cache `esfs`.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "spectrum/solver.h"

namespace dfe {

// ---- Per-coefficient spectrum cache ----
// Rows of samplesize + 1 doubles: column 0 the coefficient, columns 1..n its
// expected spectrum. Room for kCacheRows rows is promised; memory is taken
// only as rows are filled.
constexpr std::int64_t kCacheRows = 14348908;  // 3^15 + 1
class SpectrumCache {
public:
    void reset_shape(int columns);            // columns = samplesize + 1; empties nothing
    double* row(int r) { return data_.data() + static_cast<std::size_t>(r) * cols_; }
    const double* row(int r) const { return data_.data() + static_cast<std::size_t>(r) * cols_; }
    void ensure_rows(std::int64_t rows);      // storage for rows 0..rows-1; fatal beyond capacity
    std::int64_t rows_held() const { return cols_ ? static_cast<std::int64_t>(data_.size() / cols_) : 0; }
    void release();

    // The row among rows 0..in_use-1 whose coefficient lies within 1e-7 of
    // gamma (strictly): `guess` when it is one, else the lowest such row;
    // in_use when there is none. Large caches are searched through an
    // ordered index of the coefficients instead of a linear scan.
    int find(double gamma, int in_use, int guess);

private:
    std::size_t cols_ = 0;
    std::vector<double> data_;
    std::multimap<double, int> index_;  // coefficient -> row, for rows 0..indexed_-1
    int indexed_ = 0;
};

// The process-wide cache of the run, a part of the model state that lives
// with the spectrum routines. Written by expectedsfs1 and the stage
// look-ahead (new rows), by the grid-file reader (loaded rows) and by the
// search and the driver (iter = 0 empties it when the demography changes);
// read by the likelihood, the grid-file writer and the checkpoints.
extern SpectrumCache esfs;
extern int iter;     // number of cache rows in use; 0 empties the cache
extern int iguess;   // cache row tried first at the next request

// Resets the cache and the solver object to their state at process start.
void reset_spectrum_state();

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

// compute_spectrum_row with --accurate for several coefficients at once:
// rows[l][0..n] for gammas[l], l < count, each the row it gives, bit for
// bit. A fatal condition of any row is thrown once, and the rows are then
// not all written.
void compute_accurate_rows(const double* gammas, int count, int n, const History& h,
                           const SolverConstants& k, double tdiv, int fixed, double* const* rows);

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
