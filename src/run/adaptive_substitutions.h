// The share and the rate of adaptive substitutions (--alpha): how much of
// the observed divergence of the selected sites the fitted distribution of
// selection coefficients cannot explain by its deleterious and neutral part.
//
//   alpha   = 1 - (O_S L_N E_le0) / (O_N L_S E_0)
//   omega_a = alpha (O_N / L_N) / (O_S / L_S)
//   share   = E_gt0 / (E_le0 + E_gt0)
//
// O_N, O_S: bin n of the selected (SNP) and of the neutral spectrum; L_N,
// L_S: the numbers of sites behind them; E_le0, E_gt0: bin n of the fitted
// model from coefficients gamma <= 0 (with the nearly neutral share of
// codes 6 and 9) and gamma > 0; E_0: bin n of one neutral site's row.
#pragma once

#include <cstdio>
#include <vector>

namespace dfe {

struct AdaptiveEstimate {
    double O_N = 0, O_S = 0, L_N = 0, L_S = 0;  // the counts used
    double E_le0 = 0, E_gt0 = 0, E_0 = 0;       // the expectations used
    double alpha = 0, omega_a = 0, adaptive_share = 0;
};

// Ends the run (FatalError) when --alpha cannot be served by these settings:
// a run type without a fit, or an integration piece the distribution uses
// that straddles gamma = 0. Called after the settings are read, before the
// search.
void check_alpha_settings();

// The estimate from the state after the evaluation at the best point: the
// divergence split of that LL, sfs[n] and neut_exp_sfs[n], and bin n of the
// cached row at gamma = 0 (computed with a solver of its own, and not
// cached, when the cache lacks it).
AdaptiveEstimate estimate_adaptive_substitutions();

// The record of one fit: alpha, omega_a and the share, then the counts and
// the expectations, one line each.
void write_adaptive_record(std::FILE* out, const AdaptiveEstimate& e, const char* prefix = "");

// The bootstrap line: mean and 95% interval of alpha and of omega_a over the
// resamples, by the rule of the bootstrap table.
void write_adaptive_summary(std::FILE* out, const std::vector<AdaptiveEstimate>& all);

}  // namespace dfe
