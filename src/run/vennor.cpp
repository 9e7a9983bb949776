#include "run/vennor.h"

#include <cstdio>

#include "likelihood/likelihood.h"
#include "numeric/random.h"
#include "state/state.h"

namespace dfe {

double outgroup_fixed() {
    if (fixed == 2) return 0;
    OUTGROUP = 1;
    const int n = samplesize;
    samplesize = 1;
    LL(0);
    samplesize = n;
    OUTGROUP = 0;
    return sfs[1];
}

namespace {
// Polymorphic total (bins 1..n-1; entry 0 holds 0) and divergence total of
// the spectrum LL(0) has just put into sfs.
void totals(double* poly, double* div) {
    *poly = 0;
    for (int j = 0; j <= samplesize - 1; j++) *poly += sfs[j];
    const double fixed_in_sample = sfs[samplesize];
    *div = fixed_in_sample + outgroup_fixed();
}
}  // namespace

void run_simulated_data() {
    const double theta_read = THETA;
    if (THETA <= 0) THETA = 100.0;

    param[0] = 0;
    param[1] = 0;
    LL(0);
    double neut_poly, neut_div;
    totals(&neut_poly, &neut_div);
    if (num_iter <= 0) return;
    // Poisson counts when THETA as read is at least 1, expected values below.
    const bool draw = theta_read >= 1;

    for (int i = 0; i < num_iter; i++) {
        param[0] = rnormal(generator_seeds(), minp[0], minp[1]);
        param[1] = run_type == 4 ? 0 : 1.0;
        LL(0);
        double sel_poly, sel_div;
        totals(&sel_poly, &sel_div);

        if (run_type == 4)
            std::fprintf(outfile, "M%f\t", param[0]);
        else
            std::fprintf(outfile, "M%f S%f\t", param[0], param[1]);
        double v[4] = {neut_div, neut_poly, sel_div, sel_poly};
        if (draw)
            for (double& x : v) x = poidev(generator_seeds(), x);
        std::fprintf(outfile, "%f\t%f\t%f\t%f\t%d\t1\t500 50 0.1\n", v[0], v[1], v[2], v[3],
                     samplesize);
    }
}

}  // namespace dfe
