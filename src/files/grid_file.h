// The spectrum grid file: the cache rows carried from one run to the next.
// Layout: the sample size, the row count R, then R * (n + 1) numbers, one per
// line, each row from column 0 (the coefficient) to column n.
//
// Rows computed with --accurate differ from the default rows, so a file
// written with --accurate holds -n in place of n: a default run refuses it
// as it refuses any other sample size, and a run with --accurate refuses a
// file whose first number is positive. Default files keep n. After -n the
// line holds the level of the accurate rows and the version of their
// numerics ("-20 2 2"); a run refuses a grid of another level or another
// numerics (a file of the first numerics holds no version, and level 2 no
// level either) and computes its rows afresh.
#pragma once

#include <string>

namespace dfe {

// Loads the rows of an input grid file into the empty cache and sets iter.
// A file that cannot be opened, whose sample size differs, whose row count
// is out of range or that holds a value that is not a finite number leaves
// the cache empty with a warning; a file that ends early keeps its complete
// rows.
void read_ingrid_file(const std::string& name);

// --check-grid: recomputes the loaded row of smallest |gamma| (the most
// sensitive to the history) for the current settings and history, every
// bin including bin n, on a solver of its own and without a word on
// standard output or a change to max_eps. When a bin differs from the
// file's beyond its 13 printed digits, says so naming the file and what
// differs, and empties the cache so that every spectrum is computed afresh.
// Returns whether the file was kept.
bool check_loaded_grid(const std::string& name);

// Writes the first iter rows of the cache to outgridfilename, under a
// temporary name in the same folder that is renamed into place once the file
// is complete; on any failure the previous file is left as it was.
void write_grid_file();

// Removes the temporary file of a grid being written, if any. Safe to call
// from a signal handler.
void remove_grid_temporary();

}  // namespace dfe
