// The program's max LL on the scale other tools print. The program drops
// the terms that depend on the data alone: for the Poisson form
// sum ln O_k!, for the multinomial form ln(N! / prod O_k!) (N = sum O_k),
// whose max LL, sum O_k ln E_k with E rescaled to N, also carries N ln N.
#pragma once

#include <vector>

#include "settings_file.h"

namespace dfetools {

// The observed counts of the likelihood bins as the likelihood takes them:
// bins 1..n (fixed 1 and 2) or 1..n-1, folded when fixed is 3 (bin k with
// n-k, the middle bin of an even n alone). `observed` holds entries 1..n.
std::vector<double> likelihood_bins(const RunSettings& s, const std::vector<double>& observed);

// The whole log-likelihood of the observed spectrum at the fit:
//   Poisson:     max LL - sum ln Gamma(O_k + 1)
//   multinomial: max LL - N ln N + ln Gamma(N + 1) - sum ln Gamma(O_k + 1)
// (ln Gamma(x + 1) = ln x! also for fractional counts).
double conventional_ll(const RunSettings& s, double max_ll, const std::vector<double>& observed);

}  // namespace dfetools
