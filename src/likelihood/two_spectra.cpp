#include "likelihood/two_spectra.h"

#include <cmath>
#include <cstdio>

#include "files/input.h"
#include "likelihood/likelihood.h"
#include "likelihood/search.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"

namespace dfe {

namespace {
// Number of likelihood bins: bin n enters only with fixed 1 or 2. The folded
// bins of fixed 3 cover bins 1..n-1 once each, so their sums are these.
int likelihood_bins(int n, int fixed_mode) {
    return (fixed_mode == 1 || fixed_mode == 2) ? n : n - 1;
}

double sum_bins(const double* v, int K) {
    double s = 0.0;
    for (int k = 1; k <= K; k++) s += v[k];
    return s;
}
}  // namespace

TwoSpectraFit score_two_spectra(const TwoSpectraData& d, double* E_S, double* E_N) {
    const int n = d.n;
    const int K = likelihood_bins(n, d.fixed_mode);
    TwoSpectraFit fit;
    for (int k = 1; k <= n; k++) E_N[k] = d.r * d.Z[k];
    if (d.poisson_form) {
        // Both expectations are linear in the scale a, so the Poisson
        // log-likelihood is largest where a times the expected total equals
        // the observed total.
        double observed = sum_bins(d.O_N, K);
        double expected = d.r * sum_bins(d.Z, K);
        if (d.with_selected) {
            observed = sum_bins(d.O_S, K) + observed;
            expected = sum_bins(E_S, K) + expected;
        }
        const double a = observed / expected;
        fit.scale = fit.scale_neutral = a;
        for (int k = 1; k <= n; k++) {
            E_S[k] = a * E_S[k];
            E_N[k] = a * E_N[k];
        }
    } else {
        // Each spectrum is rescaled to its own total by likelihood_score; the
        // scales are those it applies.
        fit.scale_neutral = d.total_N / sum_bins(E_N, K);
        fit.scale = d.with_selected ? d.total_S / sum_bins(E_S, K) : fit.scale_neutral;
        if (!d.with_selected)
            for (int k = 1; k <= n; k++) E_S[k] = fit.scale * E_S[k];
    }
    if (d.with_selected)
        fit.S_selected = likelihood_score(n, d.fixed_mode, d.poisson_form, d.total_S, d.O_S, E_S);
    fit.S_neutral = likelihood_score(n, d.fixed_mode, d.poisson_form, d.total_N, d.O_N, E_N);
    return fit;
}

void load_neutral_row() {
    const int r = cached_row_index(0.0);
    const double* row = esfs.row(r);
    neutral_row.assign(row, row + samplesize + 1);
}

double two_spectra_LL() {
    TwoSpectraData d;
    d.n = samplesize;
    d.fixed_mode = fixed;
    d.poisson_form = poisson;
    d.r = neutral_sites_neutral / neutral_sites_selected;
    d.with_selected = read_in_snps != 0;
    d.O_S = sfs.data();
    d.total_S = tot_snps;
    d.O_N = neut_exp_sfs.data();
    d.total_N = tot_neutral;
    d.Z = neutral_row.data();
    neutral_exp_fit.assign(static_cast<std::size_t>(samplesize) + 1, 0.0);
    two_spectra_fit = score_two_spectra(d, full_exp_sfs.data(), neutral_exp_fit.data());
    // Kept as selected + neutral: the printed maximum depends on the order.
    return two_spectra_fit.S_selected + two_spectra_fit.S_neutral;
}

void check_neutral_data_settings() {
    if (run_type != 1 && run_type != 3)
        fatal("Error: --neutral-data needs a fit: run type 1 or 3\n");
    // THETA = 0 turns the search off (num_iter 0); the fit needs a start scale.
    if (num_iter == 0 && run_type == 1)
        fatal("Error: --neutral-data fits theta from THETA: give THETA above 0, near the "
              "expected theta of the selected sites\n");
    if (alpha_requested &&
        (alpha_sites_selected != neutral_sites_selected || alpha_sites_neutral != neutral_sites_neutral))
        fatal("Error: --alpha %.17g %.17g and --neutral-data %.17g %.17g give different numbers "
              "of sites; give the same L_SELECTED L_NEUTRAL to both\n",
              alpha_sites_selected, alpha_sites_neutral, neutral_sites_selected,
              neutral_sites_neutral);
    if (!poisson)
        say("--neutral-data with the multinomial likelihood: each spectrum is scaled to its own "
            "total, so theta and theta_N are fitted apart and the neutral spectrum tells the fit "
            "the shape of the demography only\n");
    if (!read_in_snps) {
        // The distribution does not enter a fit of the neutral spectrum alone.
        for (int d = 0; d < num_dims; d++) maxp[d] = minp[d];
        say("--neutral-data without an SNP file: the demography and theta_N are fitted to the "
            "neutral spectrum alone; the distribution stays at its lower ends\n");
        if (num_iter > 0) check_search_ranges();
    }
}

void take_neutral_total(const std::string& name) {
    tot_neutral = likelihood_bins_total(neut_exp_sfs);
    if (!(tot_neutral > 0))
        fatal("Error: no sites were observed in neutral spectrum file %s\n", name.c_str());
}

void check_spectrum_file_count(const std::string& name, const char* what) {
    std::FILE* f = open_for_reading(name);
    if (!f) return;  // the reader reports it
    long count = 0;
    double v;
    while (std::fscanf(f, "%lf", &v) == 1) count++;
    const bool at_end = std::feof(f) != 0;
    std::fclose(f);
    if (count == samplesize && at_end) return;
    if (!at_end)
        fatal("Error: the %s file %s holds text that is not a number after %ld numbers; with "
              "--neutral-data it must hold exactly samplesize = %d numbers\n",
              what, name.c_str(), count, samplesize);
    fatal("Error: the %s file %s holds %ld numbers; with --neutral-data it must hold exactly "
          "samplesize = %d numbers\n",
          what, name.c_str(), count, samplesize);
}

double fitted_theta() { return THETA * two_spectra_fit.scale; }

double fitted_theta_neutral() {
    return (THETA * two_spectra_fit.scale_neutral) * (neutral_sites_neutral / neutral_sites_selected);
}

void write_two_spectra_records(std::FILE* out) {
    const double theta = fitted_theta();
    std::fprintf(out, "theta = %f\ttheta_N = %f\n", theta, fitted_theta_neutral());
    std::fprintf(out, "LL terms: selected = %f\tneutral = %f\n", 0.0 - two_spectra_fit.S_selected,
                 0.0 - two_spectra_fit.S_neutral);
    for (int j = 1; j <= samplesize; j++)
        std::fprintf(out, "expected neutral sfs[%d]=%lf\n", j, neutral_exp_fit[static_cast<std::size_t>(j)]);
    // The spectra are linear in THETA only to the tolerances of the bin
    // integral and the Romberg integration, which stop on absolute criteria.
    const double ratio = theta / THETA;
    if (!(ratio >= 0.1 && ratio <= 10))
        say("WARNING: the fitted theta (%f) is %g times THETA (%f); the spectra are computed at "
            "THETA and scaled, which is accurate only near it: set THETA near %f and run again\n",
            theta, ratio, THETA, theta);
}

}  // namespace dfe
