// Profile likelihoods from the surface file that `dfescan --surface` writes:
// for each searched parameter, the highest LL over all other parameters at
// each of its grid values, and the approximate 95% interval of the
// likelihood-ratio rule.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "output_file.h"
#include "settings_file.h"

namespace dfetools {

// The rows of a surface file: one value per parameter column (OMEGA, TAU,
// OMEGA_B, TAU_B, OMEGA_B2, TAU_B2, p0 .., and misid when the run searched
// a misoriented share) and the LL of each evaluation.
struct Surface {
    std::vector<std::string> columns;         // the parameter columns of the header
    std::vector<std::vector<double>> values;  // per row, one value per column
    std::vector<double> ll;
};

// Reads the surface file of a run with these settings. Throws ToolError when
// it cannot be read, is not a surface file for the settings' number of
// distribution parameters, holds a malformed row or no row at all, or
// belongs to a bootstrap (run type 3: its rows are fits to resamples, not
// to the data).
Surface read_surface(const std::string& path, const RunSettings& settings);

// The highest finite LL of the surface (-HUGE_VAL when there is none).
double highest_ll(const Surface& s);

// Throws ToolError when the surface's highest LL is not the output's max LL
// (printed with six decimals): the surface is then of another run.
void check_surface_matches(const Surface& s, const RunOutput& o, const std::string& path);

// The cut of the likelihood-ratio rule: half the 95% point of chi-square
// with one degree of freedom (3.841 / 2), as usually rounded.
constexpr double kProfileCut = 1.92;

struct ProfilePoint {
    double value = 0;  // the grid value
    double ll = 0;     // highest LL at it (NaN when no row there has one)
    bool inside = false;
};

struct Profile {
    std::string name;  // as the report names the parameter ("OMEGA", "p0 shape")
    std::vector<ProfilePoint> points;  // in increasing grid value
    double max_ll = 0;
    double low = 0, high = 0;  // smallest and largest grid value inside
    bool flat = false;         // every grid value inside
    bool at_lower = false, at_upper = false;  // the interval reaches an end of the range
    bool gap = false;          // a grid value between low and high lies outside
};

// One profile per column with more than one grid value, in column order.
// Throws ToolError when no row has a finite LL.
std::vector<Profile> profiles(const Surface& s, const RunSettings& settings);

// The readable section, and the table section for --tsv (its own header row).
void write_profiles_text(const std::vector<Profile>& p, const std::string& surface_path, std::ostream& out);
void write_profiles_tsv(const std::vector<Profile>& p, std::ostream& out);

}  // namespace dfetools
