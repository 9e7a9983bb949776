/*
 * Models sites counted in the wrong bin by mixing each expected bin with its mirror. misid_count
 * and misid_value turn the range misid_lo..misid_hi into indexed grid values. apply_misorientation
 * reads the share from the process-wide MISID, so that must be set before the call. The two checks
 * only print, except that check_misid_settings ends the run on settings it refuses.
 */
#include "likelihood/misorientation.h"

#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

int misid_count() {
    // With a count of 1 the only valid index is 0, which misid_value answers before it divides by
    // misid_steps. A range 0 to 0.1 in 5 steps gives 6 values.
    if (misid_steps == 0 || !(misid_hi > misid_lo)) return 1;
    return misid_steps + 1;
}

double misid_value(int k) {
    if (k == 0) return misid_lo;
    // Each value is computed from its index, not by adding up the width, so
    // that it is the same double wherever the range is written; kept as
    // lo + ((k * (hi - lo)) / K): the written values depend on it.
    return misid_lo + (static_cast<double>(k) * (misid_hi - misid_lo)) / static_cast<double>(misid_steps);
}

bool misid_searched() { return misid_count() > 1; }

void mix_misoriented(int n, double eps, const double* E, double* out) {
    out[0] = E[0];
    // With n = 10, eps = 0.1, E[2] = 50 and E[8] = 10, bin 2 becomes 46 and bin 8 becomes 14; the
    // pair still sums to 60.
    for (int j = 1; j <= n - 1; j++) out[j] = (1 - eps) * E[j] + eps * E[n - j];
    out[n] = E[n];
}

void apply_misorientation(std::vector<double>& spectrum) {
    if (!misid_requested || MISID == 0) return;
    // Mixed in place, the upper bins would read lower bins that are already mixed.
    const std::vector<double> unmixed = spectrum;
    mix_misoriented(samplesize, MISID, unmixed.data(), spectrum.data());
}

void check_misid_settings() {
    if (run_type != 1 && run_type != 3)
        fatal("Error: --misid needs run type 1 or 3, not run_type %d\n", run_type);
    if (fixed == 3)
        fatal("Error: --misid cannot be used with fixed = 3: a folded spectrum carries no "
              "orientation to correct\n");
    if ((fixed == 1 || fixed == 2) && misid_searched())
        say("Warning: --misid: bin n enters the fit uncorrected (fixed = %d); misorientation "
            "moves sites among bins 1..n-1 only, and fixed = 0 leaves bin n out\n",
            fixed);
    if (alpha_requested)
        say("Note: --alpha uses bin n, which --misid does not change: the misoriented share "
            "moves alpha only through the fitted distribution\n");
}

void warn_if_observed_looks_folded(const std::vector<double>& observed) {
    const int n = samplesize;
    bool any_bin = false;
    // For n = 10 these are bins 6 to 9; bin 5 may hold sites in a folded spectrum too. For n = 2
    // there are none, and any_bin then holds back the warning.
    for (int j = n / 2 + 1; j <= n - 1; j++) {
        any_bin = true;
        if (observed[static_cast<std::size_t>(j)] != 0) return;
    }
    if (any_bin)
        say("Warning: --misid: the observed spectrum has no sites in the bins above n/2, as a "
            "folded spectrum read unfolded has; for a folded spectrum use fixed = 3, not "
            "--misid\n");
}

}  // namespace dfe
