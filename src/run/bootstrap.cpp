#include "run/bootstrap.h"

#include <algorithm>
#include <cmath>

#include "numeric/random.h"
#include "state/state.h"

namespace dfe {

void resample_sfs(const std::vector<double>& saved) {
    for (int j = 0; j <= samplesize; j++) sfs[j] = poidev(generator_seeds(), saved[j]);
}

void resample_neutral_sfs(const std::vector<double>& saved) {
    // The neutral draws come from a generator of their own, so the selected
    // draws are the ones a run with one spectrum makes.
    const RandomSeeds neutral{neutral_seed1, neutral_seed2, neutral_seed3};
    for (int j = 0; j <= samplesize; j++) neut_exp_sfs[j] = poidev(neutral, saved[j]);
}

int comp(const double* a, const double* b) {
    const double x = a[currParam], y = b[currParam];
    if (x < y) return -1;
    if (x > y) return 1;
    return 0;
}

ColumnSummary summarise_sorted(const double* x, int N) {
    ColumnSummary s{};
    s.mean = 0;
    for (int k = 0; k < N; k++) s.mean += x[k] / N;
    double ss = 0;
    for (int k = 0; k < N; k++) ss += (x[k] - s.mean) * (x[k] - s.mean);
    // One estimate has no spread; 0/0 would print as nan.
    s.sd = N > 1 ? std::sqrt(ss / (N - 1)) : 0.0;
    // Order statistics at 2.5% and 97.5%, each the mean of the two ranks
    // around the point; ranks are kept inside 0..N-1 for small N.
    auto at = [&](double idx) {
        long k = static_cast<long>(idx);
        k = std::clamp(k, 0L, static_cast<long>(N) - 1);
        return x[k];
    };
    s.lo = 0.5 * at(std::floor(0.025 * N)) + 0.5 * at(std::ceil(0.025 * N));
    s.hi = 0.5 * at(std::floor(0.975 * N) - 1) + 0.5 * at(std::ceil(0.975 * N) - 1);
    s.min = x[0];
    s.max = x[N - 1];
    return s;
}

namespace {
// NaN sorts last, so the order is a strict weak ordering.
bool before(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}
}  // namespace

ColumnSummary summarise_values(std::vector<double> x) {
    std::sort(x.begin(), x.end(), before);
    return summarise_sorted(x.data(), static_cast<int>(x.size()));
}

void write_bootstrap_table(std::FILE* out) {
    const int N = num_iter;
    std::fprintf(out, "\nPARAM\t\t95%% C.I.\t\t[min, max]\n");
    // Row references are sorted; the matrix keeps its own row pointers.
    std::vector<double*> rows(static_cast<std::size_t>(N));
    for (int k = 0; k < N; k++) rows[static_cast<std::size_t>(k)] = param_est[k];
    std::vector<double> x(static_cast<std::size_t>(N));
    // With --misid the fitted share is one more column, at index num_dims.
    const int columns = num_dims + (misid_requested ? 1 : 0);
    for (int c = 0; c < columns; c++) {
        currParam = c;
        // NaN estimates sort last, so the order is a strict weak ordering.
        std::stable_sort(rows.begin(), rows.end(), [](const double* a, const double* b) {
            const double va = a[currParam], vb = b[currParam];
            if (std::isnan(va)) return false;
            if (std::isnan(vb)) return true;
            return comp(a, b) < 0;
        });
        for (int k = 0; k < N; k++) x[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k)][c];
        const ColumnSummary s = summarise_sorted(x.data(), N);
        std::fprintf(out, "%i\t%6.3f\t%6.3f\t(%6.3f, %6.3f)\t[%6.3f, %6.3f]\n", c, s.mean, s.sd, s.lo,
                     s.hi, s.min, s.max);
    }
}

}  // namespace dfe
