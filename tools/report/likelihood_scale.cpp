/*
 * Adds back to a fit's max LL the terms that depend on the observed counts alone, summed over the
 * same bins as the likelihood.
 */
#include "likelihood_scale.h"

#include <cmath>

namespace dfetools {

std::vector<double> likelihood_bins(const RunSettings& s, const std::vector<double>& observed) {
    const int n = s.samplesize;
    std::vector<double> bins;
    if (s.fixed == 3) {
        // For n = 6 this pairs 1 with 5 and 2 with 4; bin 3 is its own partner and must be added
        // once, below.
        for (int k = 1; k < n - k; k++)
            bins.push_back(observed[static_cast<std::size_t>(k)] + observed[static_cast<std::size_t>(n - k)]);
        if (n % 2 == 0 && n >= 2) bins.push_back(observed[static_cast<std::size_t>(n / 2)]);
        return bins;
    }
    const int last = (s.fixed == 1 || s.fixed == 2) ? n : n - 1;
    for (int k = 1; k <= last; k++) bins.push_back(observed[static_cast<std::size_t>(k)]);
    return bins;
}

double conventional_ll(const RunSettings& s, double max_ll, const std::vector<double>& observed) {
    double ln_factorials = 0, total = 0;
    for (double o : likelihood_bins(s, observed)) {
        ln_factorials += std::lgamma(o + 1);
        total += o;
    }
    if (s.poisson) return max_ll - ln_factorials;
    // An empty spectrum takes the limit 0 here, since 0 * log(0) would give NaN.
    const double n_ln_n = total > 0 ? total * std::log(total) : 0;
    return max_ll - n_ln_n + std::lgamma(total + 1) - ln_factorials;
}

}  // namespace dfetools
