/*
 * Recomputes how much of a distribution's weight the integration pieces of a run reach, and words
 * a warning when too much is lost. coverage_of picks the pieces once, sends each parameter vector
 * that needs them through covered_weight and keeps the lowest result, which write_coverage_warning
 * turns into text. covered_weight works by filling the process-wide state of the dfe code, so
 * calls must not overlap, and each one overwrites the values of the one before.
 */
#include "coverage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "likelihood/likelihood.h"
#include "likelihood/romberg.h"
#include "numeric/arrays.h"
#include "state/state.h"
#include "tool_error.h"

namespace dfetools {

bool uses_pieces(int code, const double* p) {
    switch (code) {
    // The negated comparison sends a NaN in p[1], and 1e-7 itself, to the integrated side.
    case 4: return !(p[1] < 1e-7);  // a degenerate normal is its single coefficient
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 14: case 22: return true;
    default: return false;
    }
}

std::vector<dfe::IntegrationPiece> run_pieces(const RunSettings& s, const RunOutput& o) {
    for (std::size_t i = 0; i < o.options.size(); i++) {
        if (o.options[i] != "--decade-pieces") continue;
        char* end = nullptr;
        // When the option is the last word of the record the bound stays empty, which the check
        // below turns into an error instead of a read past the vector.
        const std::string bound_text = i + 1 < o.options.size() ? o.options[i + 1] : "";
        const double bound = std::strtod(bound_text.c_str(), &end);
        // Trailing characters fail through *end, and the negated comparison also refuses a NaN,
        // which strtod can return. The starting value itself is refused, the maximum bound is
        // allowed.
        if (bound_text.empty() || *end != '\0' || !(bound > dfe::kDecadePiecesStart) ||
            bound > dfe::kDecadePiecesMaxBound)
            throw ToolError("the options record names --decade-pieces without a usable bound");
        return dfe::decade_pieces(s.distrib, bound);
    }
    return s.pieces;
}

double covered_weight(int samplesize, int code, const double* p,
                      const std::vector<dfe::IntegrationPiece>& pieces) {
    if (pieces.size() > static_cast<std::size_t>(dfe::kMaxPieces))
        throw ToolError("more integration pieces than the program holds");
    // Both checks come before the first write to the shared state, so a ToolError from them leaves
    // that state as it was.
    for (const auto& piece : pieces)
        if (!dfe::stage_of_type(piece.type))
            throw ToolError("integration piece type " + std::to_string(piece.type) + " is unknown");
    // The program's own assembly over its process-wide state; this process
    // holds nothing else there.
    dfe::samplesize = samplesize;
    dfe::distrib = code;
    for (int d = 0; d < 5; d++) dfe::param[d] = p[d];
    dfe::set_integration_pieces(pieces);
    // Allocated on the first call only, with that call's samplesize, and reused afterwards, so
    // later calls in the process must not bring a larger one.
    if (!dfe::hesfs) dfe::hesfs = dfe::dvector(0, samplesize);
    return dfe::covered_weight();
}

Coverage coverage_of(const RunSettings& s, const RunOutput& o,
                     const std::vector<std::vector<double>>& params) {
    Coverage c;
    const std::vector<dfe::IntegrationPiece> pieces = run_pieces(s, o);
    for (const auto& o_opt : o.options) c.from_option |= o_opt == "--decade-pieces";
    for (const auto& pv : params) {
        double p[5] = {0, 0, 0, 0, 0};
        // Shorter vectors are padded with zeros and longer ones cut, because covered_weight reads
        // exactly five values.
        for (std::size_t d = 0; d < pv.size() && d < 5; d++) p[d] = pv[d];
        if (!uses_pieces(s.distrib, p)) continue;
        const double w = covered_weight(s.samplesize, s.distrib, p, pieces);
        // The first fit considered replaces the initial 1 even when its weight is larger. Weights
        // 1.002, 0.97 and 0.995 end as covered 0.97, fits 3 and short_fits 1.
        if (!c.applies || w < c.covered) c.covered = w;
        c.applies = true;
        c.fits++;
        if (w < kCoverageWarning) c.short_fits++;
    }
    return c;
}

void write_coverage_warning(const Coverage& c, std::ostream& text) {
    if (!c.applies || !(c.covered < kCoverageWarning)) return;
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "\nWARNING: the integration pieces %s cover only %.4f of the distribution's weight "
                  "%s: %.4f of it is lost, so the fitted distribution is not the one the "
                  "likelihood saw.\n",
                  c.from_option ? "of --decade-pieces" : "of the settings", c.covered, c.where,
                  1 - c.covered);
    text << buf;
    if (c.fits > 1)
        text << "  (" << c.short_fits << " of " << c.fits << " fits are below " << kCoverageWarning
             << "; the figure is the lowest.)\n";
    if (c.from_option)
        text << "  The distribution reaches beyond the bound of --decade-pieces: give a larger BOUND "
                "(dfescan --decade-pieces BOUND, at most 1e+12).\n";
    else
        text << "  Pieces must reach the scale of the distribution: dfescan --decade-pieces [BOUND] "
                "builds one midpoint piece per decade of |gamma| from 1e-05 to BOUND (1e+04 by "
                "default); see the README on integration pieces.\n";
}

}  // namespace dfetools
