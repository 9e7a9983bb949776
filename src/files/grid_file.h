// The spectrum grid file: the cache rows carried from one run to the next.
// Layout: the sample size, the row count R, then R * (n + 1) numbers, one per
// line, each row from column 0 (the coefficient) to column n.
#pragma once

#include <string>

namespace dfe {

// Loads the rows of an input grid file into the empty cache and sets iter.
// A file that cannot be opened, or whose sample size differs, leaves the
// cache empty with a warning.
void read_ingrid_file(const std::string& name);

// Writes the first iter rows of the cache to outgridfilename.
void write_grid_file();

}  // namespace dfe
