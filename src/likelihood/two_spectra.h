// Two observed spectra in one fit (--neutral-data L_SELECTED L_NEUTRAL): the
// SNP file holds the spectrum of L_SELECTED selected sites, the neutral file
// that of L_NEUTRAL neutral sites. One demography serves both: the neutral
// term compares the neutral spectrum with r times the gamma = 0 row of the
// demographic point, r = L_NEUTRAL / L_SELECTED; the selected term is the
// usual one. Every expected count is linear in the mutation scale, so the
// scale a (theta = THETA a) is profiled out in closed form at every point.
#pragma once

#include <cstdio>
#include <string>

#include "state/state.h"

namespace dfe {

// One evaluation of the two-spectra likelihood. Bins 1..n of every array
// count; the likelihood bins are those of likelihood_score (1..n with
// `fixed_mode` 1 or 2, 1..n-1 otherwise, folded with 3).
struct TwoSpectraData {
    int n = 0;
    int fixed_mode = 0;
    int poisson_form = 1;
    double r = 1;                  // L_NEUTRAL / L_SELECTED
    bool with_selected = true;     // false: the neutral spectrum alone
    const double* O_S = nullptr;   // observed selected spectrum
    double total_S = 0;            // its total over the likelihood bins (multinomial)
    const double* O_N = nullptr;   // observed neutral spectrum
    double total_N = 0;
    const double* Z = nullptr;     // gamma = 0 spectrum of the point, at THETA
};

// E_S holds the selected expectation at THETA on entry and at the fitted
// scale on return; E_N receives the neutral expectation at its fitted scale.
//
// Poisson: a = (sum O_S + sum O_N) / (sum E_S + r sum Z), the sums over the
// likelihood bins in increasing order; E_S[k] = a E_S[k] and
// E_N[k] = a (r Z[k]) for k = 1..n, and S is the sum of the two Poisson
// terms. Multinomial: each spectrum is scaled to its own total (a =
// total_S / sum E_S, a_N = total_N / sum r Z) and S is the sum of the two
// multinomial terms. Without the selected spectrum, a = a_N and S is the
// neutral term alone.
TwoSpectraFit score_two_spectra(const TwoSpectraData& d, double* E_S, double* E_N);

// The likelihood of the current point for LL: reads sfs, neut_exp_sfs (the
// observed neutral spectrum), neutral_row and the totals; rescales
// full_exp_sfs, fills neutral_exp_fit and two_spectra_fit; returns S.
double two_spectra_LL();

// Copies the gamma = 0 row of the current point into neutral_row, computing
// and caching it on a miss (once per demographic point).
void load_neutral_row();

// Start-up checks of a --neutral-data run (after the settings): the run
// types it serves, THETA, and --alpha with the same site numbers. Without an
// SNP file the neutral spectrum is fitted alone: every distribution
// parameter keeps its lower end, and the demographic ranges are checked as
// a search checks them.
void check_neutral_data_settings();

// tot_neutral from the neutral spectrum just read (bin n left out with
// fixed 0 and 3, as for the SNP total); ends the run when it is not above 0.
void take_neutral_total(const std::string& name);

// A spectrum file of a --neutral-data run holds exactly samplesize numbers;
// otherwise the run ends naming the file (`what` says which) and both
// counts.
void check_spectrum_file_count(const std::string& name, const char* what);

// theta = THETA a and theta_N = THETA a_N r (r L_SELECTED sites' worth of
// neutral sites: the theta of the L_NEUTRAL sites).
double fitted_theta();
double fitted_theta_neutral();

// The records of the fit: "theta = ...\ttheta_N = ...", "LL terms: ..." and
// the expected neutral spectrum, as the latest LL left them. Warns on
// standard output when theta / THETA lies outside [0.1, 10].
void write_two_spectra_records(std::FILE* out);

}  // namespace dfe
