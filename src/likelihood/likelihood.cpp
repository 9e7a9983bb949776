#include "likelihood/likelihood.h"

#include <cmath>
#include <vector>

#include <gsl/gsl_cdf.h>

#include "likelihood/misorientation.h"
#include "likelihood/romberg.h"
#include "likelihood/two_spectra.h"
#include "numeric/errors.h"
#include "state/state.h"
#include "spectrum/cache.h"
#include "spectrum/prefetch.h"

namespace dfe {

namespace {
// Adds one term's bin n to the side of gamma = 0 that the term covers.
void split_divergence(int side, double bin_n) {
    if (side < 0)
        divergence_split.at_most_zero += bin_n;
    else if (side > 0)
        divergence_split.above_zero += bin_n;
    else
        divergence_split.straddling += bin_n;
}

// The assembly below fills bins 0..last of hesfs: last = samplesize for the
// likelihood, 0 for the weight alone. Bin 0 is the same either way, since
// every bin is a computation of its own.
//
// expectedsfs1 for bins 0..last at one coefficient, stored (first) or added.
void pass_at(double gamma, bool first, int last) {
    for (currj = 0; currj <= last; currj++) {
        const double v = expectedsfs1(gamma);
        if (first)
            hesfs[currj] = v;
        else
            hesfs[currj] += v;
        if (currj == samplesize) split_divergence(gamma <= 0 ? -1 : 1, v);
    }
}

// One Romberg integration per bin 0..last over one piece, added; `side` is
// the side of gamma = 0 the piece covers (piece_side).
void integration_pass(Stage stage, double a, double b, int side, int last) {
    for (currj = 0; currj <= last; currj++) {
        const double v = qromo1(expectedsfs1, stage, a, b, prefetch_spectrum_rows);
        hesfs[currj] += v;
        if (currj == samplesize) split_divergence(side, v);
    }
}

void integrate_pieces(int last) {
    for (int k = 0; k <= last; k++) hesfs[k] = 0;
    for (int i = 0; i < num_pieces; i++) {
        Stage stage = stage_of_type(int_type[i]);
        BUG_CHECK(stage != nullptr);  // start-up refuses other types
        integration_pass(stage, min_int[i], max_int[i],
                         piece_side(int_type[i], min_int[i], max_int[i]), last);
    }
}

// Step 1 and 2 of the assembly: hesfs from the point masses and integrals of
// the current distribution type.
void assemble(int last) {
    divergence_split = DivergenceSplit{};
    switch (distrib) {
    case 0:
    case 16:
        pass_at(0, true, last);
        break;
    case 1:
        pass_at(param[0], true, last);
        break;
    case 2:
    case 17:
        pass_at(0, true, last);
        pass_at(param[1], false, last);
        break;
    case 3:
        pass_at(0, true, last);
        pass_at(param[2], false, last);
        pass_at(param[3], false, last);
        break;
    case 4:
        if (param[1] < 1e-7)
            pass_at(param[0], true, last);
        else
            integrate_pieces(last);
        break;
    case 5:
        integrate_pieces(last);
        hesfs[0] += 1 - param[2];
        break;
    case 12:
        integrate_pieces(last);
        pass_at(0, false, last);
        break;
    case 13:
        if (param[0] + param[1] + param[2] > 1) {
            for (int k = 0; k <= last; k++) hesfs[k] = 1.0;
            // No coefficient stands behind this bin n; it counts as not adaptive.
            divergence_split.at_most_zero = 1.0;
            break;
        }
        pass_at(-500.0, true, last);
        pass_at(-50.0, false, last);
        pass_at(-5.0, false, last);
        if (param[3] != 0)
            integration_pass(midpnt, 0.0, param[3], piece_side(1, 0.0, param[3]), last);
        else
            pass_at(0, false, last);
        break;
    case 14:
        integrate_pieces(last);
        pass_at(param[3], false, last);  // the separate point mass sits at +param[3]
        break;
    default:  // 6, 7, 8, 9, 10, 11, 22
        integrate_pieces(last);
        break;
    }
}
}  // namespace

int piece_side(int type, double a, double b) {
    switch (type) {
    case 3:  // [a, +inf)
        return a >= 0 ? 1 : 0;
    case 4:  // (-inf, b]
        return b <= 0 ? -1 : 0;
    default: {  // [a, b], either way round
        const double lo = a < b ? a : b, hi = a < b ? b : a;
        if (hi <= 0) return -1;
        if (lo >= 0) return 1;
        return 0;
    }
    }
}

double likelihood_bins_total(const std::vector<double>& v) {
    double total = 0;
    for (int j = 1; j <= samplesize; j++) total += v[static_cast<std::size_t>(j)];
    if (fixed == 0 || fixed == 3) total -= v[static_cast<std::size_t>(samplesize)];
    return total;
}

double likelihood_score(int n, int fixed_mode, int poisson_form, double total, const double* O,
                        double* E) {
    const int K = (fixed_mode == 1 || fixed_mode == 2) ? n : n - 1;
    const bool folded = fixed_mode == 3;
    double S = 0.0;
    if (!poisson_form) {
        double T = 0.0;
        for (int k = 1; k <= K; k++) T += E[k];
        for (int k = 1; k <= n; k++) E[k] = (total / T) * E[k];
    }
    if (!folded) {
        for (int k = 1; k <= K; k++) {
            if (poisson_form)
                S += E[k] - O[k] * std::log(E[k]);
            else
                S -= O[k] * std::log(E[k]);
        }
        return S;
    }
    // Folded: bin k paired with bin n - k, the middle bin of an even n alone.
    for (int k = 1; k <= (n - 1) / 2; k++) {
        const double e = E[k] + E[n - k];
        const double o = O[k] + O[n - k];
        if (poisson_form)
            S += e - o * std::log(e);
        else
            S -= o * std::log(e);
    }
    if (n % 2 == 0) {
        const int m = n / 2;
        if (poisson_form)
            S += E[m] - O[m] * std::log(E[m]);
        else
            S -= O[m] * std::log(E[m]);
    }
    return S;
}

double nearly_neutral_share() {
    if (distrib == 6) return gsl_cdf_gamma_P(1e-5, param[0], param[1]);
    if (distrib == 9) return gsl_cdf_lognormal_P(1e-5, param[0], param[1]);
    return 0;
}

double covered_weight() {
    assemble(0);
    double w = hesfs[0] + nearly_neutral_share();
    // The classes that no site carries (code 5's is in bin 0 already).
    if (distrib == 12) w += param[2];
    if (distrib == 16) w += 1 - param[0];
    if (distrib == 22) w += param[1];
    return w;
}

void assemble_expected_spectrum() {
    assemble(samplesize);

    const double c = nearly_neutral_share();

    const int n = samplesize;
    // The nearly neutral share follows the neutral spectrum: with two
    // observed spectra, the model's own gamma = 0 row of this point.
    const double* neutral = neut_exp_sfs.data();
    if (neutral_data_requested) {
        load_neutral_row();
        neutral = neutral_row.data();
    }
    for (int k = 1; k <= n; k++) full_exp_sfs[k] = neutral[k] * c + hesfs[k];
    divergence_split.nearly_neutral = neutral[n] * c;
}

double score_expected_spectrum(int flag) {
    const int n = samplesize;
    apply_misorientation(full_exp_sfs);

    say("tot weight = %lf\t", hesfs[0]);

    double S = 0.0;
    if (flag == 0) {
        for (int k = 1; k <= n; k++) sfs[k] = full_exp_sfs[k];
    } else if (neutral_data_requested) {
        // One share serves both spectra (the same outgroup): the neutral
        // expectation is mixed with it too, and the unmixed row is kept for
        // the next share.
        std::vector<double> unmixed_row;
        if (misid_requested && MISID != 0) {
            unmixed_row = neutral_row;
            apply_misorientation(neutral_row);
        }
        S = two_spectra_LL();
        if (!unmixed_row.empty()) neutral_row.swap(unmixed_row);
    } else {
        S = likelihood_score(n, fixed, poisson, tot_snps, sfs.data(), full_exp_sfs.data());
    }
    if (misid_requested || neutral_data_requested) {
        say("%f\t%f\t%f\t%f\t%lf\t%lf\tLL=\t%lf\t%lf", OMEGA, TAU, OMEGA_B, TAU_B, param[0],
            param[1], param[2], -S);
        if (misid_requested) say("\tmisid=\t%f", MISID);
        if (neutral_data_requested) say("\ttheta=\t%f", fitted_theta());
        say("\n");
    } else {
        say("%f\t%f\t%f\t%f\t%lf\t%lf\tLL=\t%lf\t%lf\n", OMEGA, TAU, OMEGA_B, TAU_B, param[0],
            param[1], param[2], -S);
    }
    // The progress of a run that is killed stays visible in its log.
    flush_messages();
    return S;
}

double LL(int flag) {
    assemble_expected_spectrum();
    return score_expected_spectrum(flag);
}

}  // namespace dfe
