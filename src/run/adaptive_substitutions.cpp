#include "run/adaptive_substitutions.h"

#include <string>

#include "likelihood/likelihood.h"
#include "numeric/errors.h"
#include "run/bootstrap.h"
#include "state/state.h"
#include "spectrum/cache.h"

namespace dfe {

namespace {

// Whether LL integrates the settings' pieces for the current distribution
// somewhere on the search grid (code 4 only where its sd reaches 1e-7).
bool distribution_uses_pieces() {
    switch (distrib) {
    case 0: case 1: case 2: case 3: case 13: case 16: case 17:
        return false;
    case 4:
        return minp[1] >= 1e-7 || maxp[1] >= 1e-7;
    default:
        return true;
    }
}

std::string piece_text(int k) {
    switch (int_type[k]) {
    case 3: return format("midexp over [%f, inf)", min_int[k]);
    case 4: return format("midexpN over (-inf, %f]", max_int[k]);
    default:
        return format("%s over [%f, %f]", int_type[k] == 1 ? "midpnt" : "midinf", min_int[k],
                      max_int[k]);
    }
}

// Bin n of one neutral site: the cached row at gamma = 0 when there is one,
// else the row computed now, with a solver of its own so that the run's
// solver keeps its memory of the last coefficient.
double neutral_site_divergence() {
    const int r = esfs.find(0.0, iter, -1);
    if (r < iter) return esfs.row(r)[samplesize];
    DiffusionSolver ds;
    ds.allocate(arsize);
    std::vector<double> row(static_cast<std::size_t>(samplesize) + 1);
    compute_spectrum_row(0.0, samplesize, current_history(), current_constants(), tdiv, fixed, ds,
                         row.data());
    return row[static_cast<std::size_t>(samplesize)];
}

// alpha, omega_a and the share from the counts and the expectations.
void complete_estimate(AdaptiveEstimate& e) {
    e.alpha = 1 - (e.O_S * e.L_N * e.E_le0) / (e.O_N * e.L_S * e.E_0);
    e.omega_a = e.alpha * (e.O_N / e.L_N) / (e.O_S / e.L_S);
    e.adaptive_share = e.E_gt0 / (e.E_le0 + e.E_gt0);
}

}  // namespace

void check_alpha_settings() {
    if (!(run_type == 3 || (run_type == 1 && read_in_snps)))
        fatal("Error: --alpha needs a fit: run type 1 with an SNP file, or run type 3\n");
    if (!distribution_uses_pieces()) return;
    for (int k = 0; k < num_pieces; k++) {
        if (piece_side(int_type[k], min_int[k], max_int[k]) == 0)
            fatal("Error: --alpha splits the distribution at gamma = 0, but integration piece %d "
                  "(%s) straddles 0; split it into pieces that end at 0\n",
                  k + 1, piece_text(k).c_str());
    }
}

AdaptiveEstimate estimate_adaptive_substitutions() {
    // The settings check keeps pieces that straddle 0 out of an --alpha run.
    BUG_CHECK(divergence_split.straddling == 0);
    const auto n = static_cast<std::size_t>(samplesize);
    AdaptiveEstimate e;
    e.O_N = sfs[n];
    e.O_S = neut_exp_sfs[n];
    e.L_N = alpha_sites_selected;
    e.L_S = alpha_sites_neutral;
    e.E_le0 = divergence_split.at_most_zero + divergence_split.nearly_neutral;
    e.E_gt0 = divergence_split.above_zero;
    e.E_0 = neutral_site_divergence();
    complete_estimate(e);
    return e;
}

void write_adaptive_record(std::FILE* out, const AdaptiveEstimate& e, const char* prefix) {
    std::fprintf(out, "%salpha = %f\tomega_a = %f\tadaptive_share = %f\n", prefix, e.alpha, e.omega_a,
                 e.adaptive_share);
    std::fprintf(out, "%salpha counts: O_N = %f\tO_S = %f\tL_N = %f\tL_S = %f\n", prefix, e.O_N, e.O_S,
                 e.L_N, e.L_S);
    std::fprintf(out, "%salpha expected: E_le0 = %e\tE_gt0 = %e\tE_0 = %e\n", prefix, e.E_le0,
                 e.E_gt0, e.E_0);
    if (fixed == 1 || fixed == 2)
        say("WARNING: alpha comes from a fit that used the divergence bin (fixed = %d), which has "
            "already pulled it toward the observed divergence; the usual estimate leaves bin n out "
            "(fixed = 0)\n",
            fixed);
}

void write_adaptive_summary(std::FILE* out, const std::vector<AdaptiveEstimate>& all) {
    std::vector<double> alpha, omega_a;
    for (const auto& e : all) {
        alpha.push_back(e.alpha);
        omega_a.push_back(e.omega_a);
    }
    const ColumnSummary a = summarise_values(alpha), w = summarise_values(omega_a);
    std::fprintf(out,
                 "alpha mean = %f\t95%% C.I. = (%f, %f)\tomega_a mean = %f\t95%% C.I. = (%f, %f)\n",
                 a.mean, a.lo, a.hi, w.mean, w.lo, w.hi);
}

}  // namespace dfe
