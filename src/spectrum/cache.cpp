/*
 * Serves the expected spectrum for a selection coefficient from a table with one row per
 * coefficient, so that each diffusion is solved once and later requests are look-ups. A row holds
 * its coefficient in entry 0 and the spectrum behind it, with divergence added to entry n.
 * expectedsfs1 asks cached_row_index for the row, which searches the table and, on a miss, appends
 * a prefetched or newly computed row. The table, iter and iguess are shared process-wide state and
 * must be reset together.
 */
#include "spectrum/cache.h"

#include <algorithm>
#include <cmath>

#include "numeric/errors.h"
#include "state/state.h"
#include "spectrum/extrapolated_spectrum.h"
#include "spectrum/prefetch.h"
#include "spectrum/sampling.h"
#include "weights/weights.h"

namespace dfe {

SpectrumCache esfs;
// Rows of esfs in use; a look-up that returns this value is a miss, and the new row goes there.
int iter = 0;
// Row the next look-up tries first; it may equal iter, and is then ignored.
int iguess = 0;

// The solver is replaced too, so that the next row cannot continue from a run made before the
// reset.
void reset_spectrum_state() {
    esfs.release();
    iter = iguess = 0;
    solver = DiffusionSolver{};
}

// Keeps the allocated storage for reuse. iter is not touched here, so it has to return to 0 before
// the next look-up.
void SpectrumCache::reset_shape(int columns) {
    cols_ = static_cast<std::size_t>(columns);
    data_.clear();
    index_.clear();
    indexed_ = 0;
}

// Returns a row whose coefficient lies within 1e-7 of gamma, or in_use when there is none.
int SpectrumCache::find(double gamma, int in_use, int guess) {
    auto near = [&](int r) { return std::fabs(row(r)[0] - gamma) < 1e-7; };
    // Rows are appended only after a look-up, so a look-up over fewer rows
    // than the index holds means the cache was emptied.
    if (indexed_ > in_use) {
        index_.clear();
        indexed_ = 0;
    }
    if (guess >= 0 && guess < in_use && near(guess)) return guess;
    // A short cache is scanned; the index pays off beyond a few dozen rows.
    constexpr int kScanRows = 32;
    if (in_use <= kScanRows) {
        for (int r = 0; r < in_use; r++)
            if (near(r)) return r;
        return in_use;
    }
    if (std::isnan(gamma)) return in_use;  // matches nothing
    // The index catches up here with rows appended since the last long look-up. NaN is left out
    // because it has no place in an ordered index.
    for (; indexed_ < in_use; indexed_++) {
        const double g = row(indexed_)[0];
        if (!std::isnan(g)) index_.emplace(g, indexed_);
    }
    // Every match lies within 1e-7 of gamma; the window is wider so that
    // rounding of its ends cannot drop one.
    int best = in_use;
    for (auto it = index_.lower_bound(gamma - 2e-7), end = index_.upper_bound(gamma + 2e-7);
         it != end; ++it) {
        // The lowest row number wins, as in the scan: with matches in rows 40 and 35, the result
        // is 35.
        if (it->second < best && near(it->second)) best = it->second;
    }
    return best;
}

// Growth can move the table, so row pointers must be taken after this call.
void SpectrumCache::ensure_rows(std::int64_t rows) {
    if (rows > kCacheRows)
        fatal("Error: the spectrum cache is full (%lld selection coefficients); "
              "narrow the integration ranges or the search grid\n",
              static_cast<long long>(kCacheRows));
    const std::size_t need = static_cast<std::size_t>(rows) * cols_;
    if (data_.size() >= need) return;
    try {
        // Doubling keeps repeated one-row appends cheap: with room for 100 values and 110 needed,
        // 200 are reserved.
        if (data_.capacity() < need) data_.reserve(std::max(need, data_.capacity() * 2));
        data_.resize(need);
    } catch (const std::bad_alloc&) {
        nrerror("allocation failure 2 in matrix()");
    }
}

void SpectrumCache::release() {
    data_.clear();
    data_.shrink_to_fit();
    index_.clear();
    indexed_ = 0;
}


// With tdiv_time 1, tau 0.5, theta 100 and fixed_mode other than 2, T is 1.5 and c is 75; g = 1
// then gives about 173.5 and g = -1 about 23.5.
double divergence_term(double gamma, double omega, double tau, double tdiv_time, int fixed_mode,
                       double theta) {
    double T = fixed_mode == 2 ? tdiv_time : 2 * tdiv_time;
    T = T - tau;
    const double c = T * 0.5 * theta;
    const double g = gamma * omega;
    // Fixation factor 2g / (1 - exp(-2g)) written per sign so that the
    // exponential never has a positive argument.
    if (g < -1e-7) {
        const double e = std::exp(2 * g);
        return (c + c) * g * e / (e - 1);
    }
    if (g > 1e-7) return (c + c) * g / (1 - std::exp(-2 * g));
    // Near zero the factor tends to 1, and the quotient would approach 0/0.
    return c;
}

History current_history() { return History{OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2}; }

SolverConstants current_constants() {
    return SolverConstants{Ne, THETA, delx, delt, al, be, gam, gam2, arsize};
}

void compute_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                          double tdiv_, int fixed_mode, DiffusionSolver& ds, double* row) {
    row[0] = gamma;
    if (accurate_level) {
        extrapolated_spectrum_row(gamma, n, h, k, accurate_level, row);
        row[n] += divergence_term(gamma, h.OMEGA, h.TAU, tdiv_, fixed_mode, k.THETA);
        return;
    }
    // This path changes ds: its density is left in ds.u for the sampling below, while the accurate
    // path leaves ds alone.
    ds.tridag(gamma, h, k);
    finish_spectrum_row(gamma, n, h, k, tdiv_, fixed_mode, ds.u.data(), row);
}

void compute_accurate_rows(const double* gammas, int count, int n, const History& h,
                           const SolverConstants& k, double tdiv_, int fixed_mode,
                           double* const* rows) {
    BUG_CHECK(accurate_level != 0);
    for (int l = 0; l < count; l++) rows[l][0] = gammas[l];
    extrapolated_spectrum_rows(gammas, count, n, h, k, accurate_level, rows);
    for (int l = 0; l < count; l++)
        rows[l][n] += divergence_term(gammas[l], h.OMEGA, h.TAU, tdiv_, fixed_mode, k.THETA);
}

void finish_spectrum_row(double gamma, int n, const History& h, const SolverConstants& k,
                         double tdiv_, int fixed_mode, const double* u, double* row) {
    const Grid g{k.delx, k.arsize};
    sample_all_bins(n, u, g, row);
    // Adds to what the sampling put into entry n, so it must follow sample_all_bins; u needs
    // arsize + 1 entries.
    row[n] += u[k.arsize];
    row[n] += divergence_term(gamma, h.OMEGA, h.TAU, tdiv_, fixed_mode, k.THETA);
}

int find_cache_row(double gamma) { return esfs.find(gamma, iter, iguess); }

namespace {
// Density scratch of the outgroup mode, kept apart from the solver's density
// so that a later continuation of the solver starts from its own state.
std::vector<double> outgroup_density;
}  // namespace

double expectedsfs1(double gamma) {
    // Bin 0 stands for the weight alone, with no spectrum computed.
    if (currj == 0) return weight(gamma);
    if (OUTGROUP) {
        say("OUTGROUP: GAMMA = %f, j = %d\n", gamma, currj);
        outgroup_density.resize(static_cast<std::size_t>(arsize) + 1);
        const Grid g{delx, arsize};
        equilibrium_density(gamma, THETA, OMEGA, g, outgroup_density.data());
        const double e1 = PRFHazardSC(1, samplesize, outgroup_density.data(), g);
        return weight(gamma) * e1;
    }
    if (currj < 0 || currj > samplesize) fatal("Error: currj not in range (currj=%d)!\n", currj);

    const int r = cached_row_index(gamma);
    return weight(gamma) * esfs.row(r)[currj];
}

int cached_row_index(double gamma) {
    GAMMA = gamma;
    const int r = find_cache_row(gamma);
    // A caller that repeats the same sequence of coefficients finds each next one at the guess,
    // without a search.
    iguess = r + 1;
    if (r == iter && take_prefetched_row(r, gamma)) {
        iter = r + 1;
    } else if (r == iter) {
        esfs.ensure_rows(static_cast<std::int64_t>(r) + 1);
        compute_spectrum_row(gamma, samplesize, current_history(), current_constants(), tdiv, fixed,
                             solver, esfs.row(r));
        // Counted only once the row is complete, so an error thrown during the computation leaves
        // no partial row in use.
        iter = r + 1;
    }
    return r;
}

}  // namespace dfe
