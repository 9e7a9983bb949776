// Misoriented sites (--misid LO HI K). The derived allele of a site is known
// through an outgroup; at a share eps of the sites the outgroup is wrong, and
// a site where j of the n chromosomes carry the derived allele is counted in
// bin n - j. The expected spectrum is mixed accordingly before it is scored:
//     E'_j = (1 - eps) E_j + eps E_{n-j},   j = 1..n-1,
// from the unmixed values. Bin n is left as it is: correcting it would need
// the number of monomorphic sites, which no input holds.
#pragma once

#include <vector>

namespace dfe {

// The number of values eps takes: K + 1, or 1 when K = 0 or LO = HI.
int misid_count();

// Value k (0 <= k < misid_count()) of eps: LO + k (HI - LO) / K.
double misid_value(int k);

// True when eps takes more than one value (the search fits it).
bool misid_searched();

// out[j] = (1 - eps) E[j] + eps E[n - j] for j = 1..n-1; out[0] = E[0] and
// out[n] = E[n]. E and out must not overlap.
void mix_misoriented(int n, double eps, const double* E, double* out);

// Mixes the spectrum (entries 0..samplesize) at the current share MISID, in
// place. Without --misid, or at MISID = 0, it is left untouched, so that the
// likelihood is bit for bit that of a run without the option.
void apply_misorientation(std::vector<double>& spectrum);

// The refusals and warnings of --misid on the settings: run types 2, 4 and
// 5 and fixed = 3 end the run (FatalError); with fixed 1 or 2 and a searched
// share, and with --alpha, a line on standard output says what eps leaves
// as it is.
void check_misid_settings();

// A warning when the observed spectrum (entries 0..samplesize) holds no
// site in any bin above n/2: a folded spectrum read as unfolded, for which
// fixed = 3 is the model, not --misid.
void warn_if_observed_looks_folded(const std::vector<double>& observed);

}  // namespace dfe
