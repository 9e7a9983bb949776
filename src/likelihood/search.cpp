#include "likelihood/search.h"

#include <cmath>
#include <limits>

#include "files/surface_file.h"
#include "likelihood/likelihood.h"
#include "likelihood/surface_rows.h"
#include "numeric/errors.h"
#include "run/state.h"

namespace dfe {

namespace {
// Width of one range: (max - min) / count, or 1.0 for a degenerate range,
// whose upper end is then set to its lower end (NaN ends count as degenerate).
double range_width(double lo, double& hi, double count) {
    if (hi > lo) return (hi - lo) / count;
    hi = lo;
    return 1.0;
}

struct DemographicRange {
    const char* name;
    double* lo;
    double* hi;
    double* count;
};

DemographicRange demographic_ranges[6] = {
    {"OMEGA", &minOMEGA, &maxOMEGA, &stepOMEGA},       {"TAU", &minTAU, &maxTAU, &stepTAU},
    {"OMEGA_B", &minOMEGA_B, &maxOMEGA_B, &stepOMEGA_B}, {"TAU_B", &minTAU_B, &maxTAU_B, &stepTAU_B},
    {"OMEGA_B2", &minOMEGA_B2, &maxOMEGA_B2, &stepOMEGA_B2},
    {"TAU_B2", &minTAU_B2, &maxTAU_B2, &stepTAU_B2},
};

void check_range(const char* name, double lo, double hi, double count) {
    bool bad = std::isinf(lo) || std::isinf(hi);
    double width = 1.0;
    double top = std::fabs(lo);
    if (!bad && hi > lo) {
        width = (hi - lo) / count;
        top = std::fmax(std::fabs(lo), std::fabs(hi));
        // An interval count of 0 gives an infinite width: one value only.
        if (!(width > 0)) bad = true;
    }
    if (!bad && !std::isinf(width) && !std::isnan(top)) {
        // The loop adds the width by repeated addition: it must move the
        // variable at the largest magnitude the range reaches.
        const double spacing = std::nextafter(top, std::numeric_limits<double>::infinity()) - top;
        if (!(2 * width > spacing)) bad = true;
    }
    if (bad)
        fatal("Error: the search range %s = %g %g %g cannot be searched: give finite ends and a "
              "positive number of intervals\n",
              name, lo, hi, count);
}
}  // namespace

bool demography_is_searched() {
    for (const auto& r : demographic_ranges)
        if (*r.hi > *r.lo) return true;
    return false;
}

void check_search_ranges() {
    for (const auto& r : demographic_ranges) check_range(r.name, *r.lo, *r.hi, *r.count);
    for (int d = 0; d < num_dims; d++) {
        const std::string name = format("P %d", d);
        check_range(name.c_str(), minp[d], maxp[d], step[d]);
    }
}

double FindMaxLikelihood(int index) {
    if (run_type == 2)
        fatal("Gradient search is not yet supported in this version of korrin; please use grid "
              "search\n");

    const double wOMEGA = range_width(minOMEGA, maxOMEGA, stepOMEGA);
    const double wTAU = range_width(minTAU, maxTAU, stepTAU);
    const double wOMEGA_B = range_width(minOMEGA_B, maxOMEGA_B, stepOMEGA_B);
    const double wTAU_B = range_width(minTAU_B, maxTAU_B, stepTAU_B);
    const double wOMEGA_B2 = range_width(minOMEGA_B2, maxOMEGA_B2, stepOMEGA_B2);
    const double wTAU_B2 = range_width(minTAU_B2, maxTAU_B2, stepTAU_B2);

    double w[5];
    for (int d = 0; d < num_dims; d++) w[d] = range_width(minp[d], maxp[d], step[d]);
    for (int d = num_dims; d < 5; d++) {
        maxp[d] = minp[d];
        w[d] = 1.0;
    }

    say("num_dims=%d:\n", num_dims);
    for (int d = 0; d < num_dims; d++)
        say("minp=%f,maxp=%f,step=%f,s=%f\n", minp[d], maxp[d], step[d], w[d]);

    const bool empty_per_point = demography_is_searched();
    double best = 9.9e99;
    bool improved = false;
    double best_param[5] = {0, 0, 0, 0, 0};
    // With --surface every evaluation is a row; the rows of a demographic
    // point go to the file together once the point is done.
    const bool surface = surface_file_open();
    const int resample = run_type == 3 ? index + 1 : 0;
    SurfaceRows rows;

    for (OMEGA = minOMEGA; maxOMEGA >= OMEGA; OMEGA += wOMEGA)
    for (OMEGA_B = minOMEGA_B; maxOMEGA_B >= OMEGA_B; OMEGA_B += wOMEGA_B)
    for (TAU_B = minTAU_B; maxTAU_B >= TAU_B; TAU_B += wTAU_B)
    for (OMEGA_B2 = minOMEGA_B2; maxOMEGA_B2 >= OMEGA_B2; OMEGA_B2 += wOMEGA_B2)
    for (TAU_B2 = minTAU_B2; maxTAU_B2 >= TAU_B2; TAU_B2 += wTAU_B2)
    for (TAU = minTAU; maxTAU >= TAU; TAU += wTAU) {
        // The cached spectra belong to one demographic point.
        if (empty_per_point) iter = 0;
        for (param[0] = minp[0]; maxp[0] >= param[0]; param[0] += w[0])
        for (param[1] = minp[1]; maxp[1] >= param[1]; param[1] += w[1])
        for (param[2] = minp[2]; maxp[2] >= param[2]; param[2] += w[2])
        for (param[3] = minp[3]; maxp[3] >= param[3]; param[3] += w[3])
        for (param[4] = minp[4]; maxp[4] >= param[4]; param[4] += w[4]) {
            const double S = LL(1);
            if (surface) {
                const double demography[6] = {OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2};
                rows.add(resample, demography, param, num_dims, S);
            }
            if (S < best) {
                best = S;
                improved = true;
                for (int d = 0; d < num_dims; d++) best_param[d] = param[d];
                bestOMEGA = OMEGA;
                bestTAU = TAU;
                bestOMEGA_B = OMEGA_B;
                bestTAU_B = TAU_B;
                bestOMEGA_B2 = OMEGA_B2;
                bestTAU_B2 = TAU_B2;
            }
        }
        if (surface) write_surface_rows(rows.take());
    }

    if (!improved) {
        // No point scored below 9.9e99: report the first grid point.
        for (int d = 0; d < num_dims; d++) best_param[d] = minp[d];
        bestOMEGA = minOMEGA;
        bestTAU = minTAU;
        bestOMEGA_B = minOMEGA_B;
        bestTAU_B = minTAU_B;
        bestOMEGA_B2 = minOMEGA_B2;
        bestTAU_B2 = minTAU_B2;
    }
    for (int d = 0; d < num_dims; d++) {
        param_est[index][d] = best_param[d];
        say("param_est[%d][%d] = %f\n", index, d, param_est[index][d]);
    }
    say("maxL = %f\n", best);
    return best;
}

}  // namespace dfe
