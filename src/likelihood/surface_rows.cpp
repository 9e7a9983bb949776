/*
 * Formats likelihood evaluations as tab-separated text: a header line, and rows gathered in a
 * string until the caller takes them. Header and rows are built separately, so columns line up
 * only while both get the same dims and extras in the same order.
 */
#include "likelihood/surface_rows.h"

#include <cmath>
#include <utility>

#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

std::string surface_header(int dims, const std::vector<std::string>& extra) {
    std::string h = "resample\tphase\tOMEGA\tTAU\tOMEGA_B\tTAU_B\tOMEGA_B2\tTAU_B2";
    for (int d = 0; d < dims; d++) h += format("\tp%d", d);
    for (const std::string& e : extra) h += "\t" + e;
    return h + "\tLL\n";
}

std::vector<std::string> surface_extra_columns() {
    std::vector<std::string> c;
    if (misid_requested) c.push_back("misid");
    if (neutral_data_requested) c.push_back("theta");
    return c;
}

// Tests the same flags in the same order as surface_extra_columns, so that each value falls under
// its name.
std::vector<double> surface_extra_values() {
    std::vector<double> v;
    if (misid_requested) v.push_back(MISID);
    if (neutral_data_requested) v.push_back(THETA * two_spectra_fit.scale);
    return v;
}

namespace {
// %.17g: enough digits to give back the same double. A NaN is written as
// "nan" whatever its sign bit, which carries no meaning.
void append_number(std::string& out, double v) {
    out += '\t';
    out += std::isnan(v) ? std::string("nan") : format("%.17g", v);
}
}  // namespace

void SurfaceRows::add(int resample, const double demography[6], const double* p, int dims,
                      double S, const std::vector<double>& extra, const char* phase) {
    rows_ += format("%d\t%s", resample, phase);
    for (int k = 0; k < 6; k++) append_number(rows_, demography[k]);
    for (int d = 0; d < dims; d++) append_number(rows_, p[d]);
    for (double e : extra) append_number(rows_, e);
    // The search minimises S, so the LL column takes the opposite sign: S = 12.5 is written as
    // -12.5.
    append_number(rows_, -S);
    rows_ += '\n';
}

// The exchange leaves rows_ empty, so a later call returns only rows added since.
std::string SurfaceRows::take() { return std::exchange(rows_, std::string()); }

}  // namespace dfe
