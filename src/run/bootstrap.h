// Poisson bootstrap of the grid search: resampling of the spectrum and the
// table of means, standard deviations and 95% intervals.
#pragma once

#include <cstdio>
#include <vector>

namespace dfe {

// sfs[j] = poidev(saved[j]) for j = 0..n in index order.
void resample_sfs(const std::vector<double>& saved);

// neut_exp_sfs[j] = poidev(saved[j]) for j = 0..n, drawn from the neutral
// generator (neutral_seed1..3, first 5, 2027, 311).
void resample_neutral_sfs(const std::vector<double>& saved);

// Row comparison by column currParam: negative, zero or positive.
int comp(const double* a, const double* b);

// Writes the table for rows 0..N-1 of param_est (N = num_iter). With
// `refined` the rows hold the refined values (--refine) and the heading
// ends with "\trefined".
void write_bootstrap_table(std::FILE* out, bool refined = false);

// The refine (--refine) of resample `index` after its grid search, whose
// smallest S is grid_S: the refined block without profile intervals (each
// resample's spread is the bootstrap's), then the refined --alpha record
// with --alpha, to `out`. `refined` receives the refined values, a row of
// the table: the distribution parameters, then the misoriented share with
// --misid (the grid's values when there is nothing to refine; false is
// returned then, after one line on standard output).
// In a bootstrap whose resamples share the spectrum cache, a checkpoint
// keeps the refine as one more record of the resample, after its grid
// point: what it said, its surface rows, the cache rows it added, its
// records and values; a resumed run replays it instead of searching again.
bool refine_resample(std::FILE* out, int index, int num_epochs, double grid_S,
                     std::vector<double>* refined);

// The summary of one column of N sorted estimates.
struct ColumnSummary {
    double mean, sd, lo, hi, min, max;
};
ColumnSummary summarise_sorted(const double* x, int N);

// The summary of values in any order (NaN sorts last, as in the table);
// at least one value.
ColumnSummary summarise_values(std::vector<double> x);

}  // namespace dfe
