// Where a search range really ends: the search visits lo, lo + w, ... by
// repeated addition of w = (hi - lo) / count while the sum is at most hi,
// so rounding can leave the written upper end out.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "settings_file.h"

namespace dfetools {

// The last value the search visits in `r` (lo for a range of one value).
double last_visited(const SearchRange& r);

// The value the search visits in `r` that lies nearest to `printed` (a
// value the output file wrote with fewer digits).
double nearest_visited(const SearchRange& r, double printed);

struct DroppedEnd {
    std::string name;  // as the report names the parameter ("TAU", "p1 scale")
    double written = 0, visited = 0;
};

// The searched ranges of the settings whose last visited value is not the
// written upper end, demographic ones first (TAU, OMEGA, TAU_B, ...), then
// the P lines.
std::vector<DroppedEnd> dropped_upper_ends(const RunSettings& s);

// One line per dropped end ("" when there is none).
void write_dropped_ends(const std::vector<DroppedEnd>& ends, std::ostream& out);

// A value with the digits that tell it from its neighbours (%.17g).
std::string exact_number(double v);

}  // namespace dfetools
