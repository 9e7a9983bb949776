// One evaluation of the model: the expected spectrum under the current
// distribution of selection coefficients and demography, and its
// log-likelihood against the data.
#pragma once

#include <vector>

namespace dfe {

// Builds hesfs and full_exp_sfs for the current parameter point, with bin n
// split at gamma = 0 in divergence_split, and prints one progress line.
// flag 0: copies the expected spectrum into sfs and returns 0. Any other
// flag: returns S, the log-likelihood of sfs with its sign reversed (smaller
// is better), without the data-only constant.
// The same as assemble_expected_spectrum() followed by
// score_expected_spectrum(flag).
double LL(int flag);

// The two halves of LL, for callers that score one assembled spectrum
// several times (one per misoriented share). The first builds hesfs, the
// unmixed full_exp_sfs and divergence_split; the second mixes full_exp_sfs
// at MISID (with --misid), prints the progress line and copies or scores as
// LL does. full_exp_sfs is left as it was scored (mixed, and rescaled under
// the multinomial likelihood).
void assemble_expected_spectrum();
double score_expected_spectrum(int flag);

// The share of coefficients below 1e-5 in magnitude that codes 6 and 9 take
// as neutral (the distribution function at 1e-5); 0 for the other codes.
double nearly_neutral_share();

// The weight that the current distribution's evaluation covers: bin 0 of the
// assembly of LL (the point masses and the Romberg integrals of the weight
// over the integration pieces, as the "tot weight" of the progress line),
// plus the nearly neutral share of codes 6 and 9 and the classes outside the
// spectrum of codes 12, 16 and 22 (code 5's is part of bin 0). 1 when
// nothing is lost. Evaluates the weight only (no spectrum); writes hesfs[0]
// and divergence_split.
double covered_weight();

// The side of gamma = 0 an integration piece of type 1..4 over (a, b)
// covers: -1 for gamma <= 0, +1 for gamma >= 0 (a piece [0, b] counts as
// above 0: the point 0 carries no weight in an integral), 0 when it
// straddles 0.
int piece_side(int type, double a, double b);

// The observed total over the bins the likelihood uses: bins 1..n added in
// order, less the divergence bin when fixed is 0 or 3 (as the SNP file's
// reader counts it).
double likelihood_bins_total(const std::vector<double>& v);

// S of observed counts O[1..n] under expected counts E[1..n] (E is rescaled
// in place to `total` for the multinomial form).
double likelihood_score(int n, int fixed_mode, int poisson_form, double total, const double* O,
                        double* E);

}  // namespace dfe
