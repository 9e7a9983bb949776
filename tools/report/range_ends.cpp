#include "range_ends.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace dfetools {

namespace {

// Calls `visit` with every value the search visits in `r`, in order.
template <typename Visit>
void for_each_visited(const SearchRange& r, Visit&& visit) {
    visit(r.lo);
    if (!(r.hi > r.lo)) return;
    const double w = (r.hi - r.lo) / r.count;
    // A width of 0, NaN or below 0 visits lo alone here (the program
    // refuses the negative counts); the bound keeps a count in the billions
    // from looping long.
    if (!(w > 0) || !(r.count < 1e9)) return;
    // The same sum as the search's loop variable: v = v + w, no tolerance.
    for (double v = r.lo + w; v <= r.hi; v += w) visit(v);
}

}  // namespace

double last_visited(const SearchRange& r) {
    double last = r.lo;
    for_each_visited(r, [&](double v) { last = v; });
    return last;
}

double nearest_visited(const SearchRange& r, double printed) {
    double best = r.lo;
    for_each_visited(r, [&](double v) {
        if (std::fabs(v - printed) < std::fabs(best - printed)) best = v;
    });
    return best;
}

std::vector<DroppedEnd> dropped_upper_ends(const RunSettings& s) {
    static const char* const kDemography[] = {"TAU", "OMEGA", "TAU_B", "OMEGA_B", "TAU_B2", "OMEGA_B2"};
    std::vector<DroppedEnd> out;
    auto check = [&](const std::string& name, const SearchRange& r) {
        if (!r.searched()) return;
        const double v = last_visited(r);
        // A sum that lands within rounding of hi has visited it in effect;
        // a gap of a sizeable part of a width is a grid value lost.
        if (r.hi - v > 1e-6 * ((r.hi - r.lo) / r.count)) out.push_back({name, r.hi, v});
    };
    for (int k = 0; k < 2 * (s.num_epochs - 1); k++) check(kDemography[k], s.demography[k]);
    for (int d = 0; d < s.num_dims; d++)
        check("p" + std::to_string(d) + " " + param_name(s.distrib, d), s.p[d]);
    return out;
}

std::string exact_number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

void write_dropped_ends(const std::vector<DroppedEnd>& ends, std::ostream& out) {
    for (const auto& e : ends)
        out << "  Note: the search of " << e.name << " ended at " << exact_number(e.visited)
            << ", not at the written upper end " << exact_number(e.written)
            << " (the search adds the width (max - min) / intervals while the sum is at most the upper end; "
               "write the upper end a little higher to have it visited).\n";
}

}  // namespace dfetools
