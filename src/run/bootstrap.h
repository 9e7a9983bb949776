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

// Writes the table for rows 0..N-1 of param_est (N = num_iter).
void write_bootstrap_table(std::FILE* out);

// The summary of one column of N sorted estimates.
struct ColumnSummary {
    double mean, sd, lo, hi, min, max;
};
ColumnSummary summarise_sorted(const double* x, int N);

// The summary of values in any order (NaN sorts last, as in the table);
// at least one value.
ColumnSummary summarise_values(std::vector<double> x);

}  // namespace dfe
