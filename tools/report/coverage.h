// The weight of the distribution that a run's integration pieces cover at a
// fit, recomputed as the program computes it.
//
// The program integrates the weight over its pieces with the same Romberg
// rule as the spectra (the "tot weight" of its progress lines); a
// distribution wider than the pieces keeps only part of its mass, and the
// fit then describes a truncated distribution while the shares of the
// report (integrated over all of it) still add up to 1.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "likelihood/decade_pieces.h"
#include "output_file.h"
#include "settings_file.h"

namespace dfetools {

// Below this covered weight the report warns.
constexpr double kCoverageWarning = 0.99;

// True when distribution `code` with parameters p is evaluated over the
// integration pieces (not as point masses alone).
bool uses_pieces(int code, const double* p);

// The pieces the run integrated: those that --decade-pieces built when the
// output's options record names it, else the settings' own. Throws
// ToolError on a malformed bound.
std::vector<dfe::IntegrationPiece> run_pieces(const RunSettings& s, const RunOutput& o);

// The covered weight at parameters p[0..4]: the Romberg integrals of the
// weight over the pieces plus the point masses, the nearly neutral share of
// codes 6 and 9 and the classes outside the spectrum (codes 5, 12, 16 and
// 22). Throws ToolError on a piece type the program does not know, and
// dfe::FatalError when the weight routine refuses the parameters.
double covered_weight(int samplesize, int code, const double* p,
                      const std::vector<dfe::IntegrationPiece>& pieces);

struct Coverage {
    bool applies = false;  // the distribution is integrated over pieces
    double covered = 1;    // the smallest over the fits considered
    std::size_t fits = 0, short_fits = 0;  // fits considered, and those below the warning
    bool from_option = false;              // the pieces of --decade-pieces
    const char* where = "at the best point";  // what the parameters are, for the warning
};

// The coverage at each of the parameter vectors (the fits, or the start
// values when there is no fit).
Coverage coverage_of(const RunSettings& s, const RunOutput& o,
                     const std::vector<std::vector<double>>& params);

// The warning text when the covered weight is below kCoverageWarning, else
// nothing.
void write_coverage_warning(const Coverage& c, std::ostream& text);

}  // namespace dfetools
