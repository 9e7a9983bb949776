// The fit report: parameters, the fitted distribution of selection
// coefficients in bins of |γ|, and observed against expected spectrum.
#pragma once

#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "output_file.h"
#include "settings_file.h"

namespace dfetools {

// Share of new mutations in each |γ| bin on the deleterious side (γ ≤ 0,
// γ = 0 in the first bin), the beneficial share (γ > 0), the share that no
// site carries (the classes outside the spectrum of types 5, 12, 16 and 22)
// and what the weight routine leaves unresolved (1 minus everything else).
struct DfeShares {
    std::vector<double> deleterious;  // one per bin [edges[i], edges[i+1])
    double beneficial = 0;
    double outside = 0;
    double unresolved = 0;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
const std::vector<double>& default_edges();  // 0, 1, 10, 100, infinity

// Integrates the program's weight() for distribution `code` with parameters
// p[0..4] over each bin. Throws dfe::FatalError when weight() refuses the
// parameters.
DfeShares dfe_shares(int code, const double* p, const std::vector<double>& edges);

// Anscombe residual of a Poisson count: 1.5 (O^(2/3) - E^(2/3)) / E^(1/6).
double anscombe_residual(double observed, double expected);

// Interval bounds from sorted values, with the bootstrap table's index rule.
void bootstrap_bounds(std::vector<double> values, double* lo, double* hi);

// The mean of bootstrap estimates, formed as the bootstrap table forms it.
double bootstrap_mean(std::vector<double> values);

// How many bootstrap estimates of a searched parameter sit at either end of
// its grid (the lowest and the highest value the search visits).
struct RangeEnds {
    std::string name;
    int resamples = 0, at_lower = 0, at_upper = 0;
    double lower = 0, upper = 0;
};
RangeEnds range_ends(const std::string& name, const SearchRange& range, const std::vector<double>& values);
// The same for a grid of the given ends and spacing.
RangeEnds range_ends_at(const std::string& name, double lower, double upper, double width,
                        const std::vector<double>& values);

struct ReportInput {
    std::string settings_path, output_path, observed_path;
    RunSettings settings;
    RunOutput output;
    bool has_observed = false;
    std::vector<double> observed;  // entries 1..n
    // The observed neutral spectrum of a --neutral-data fit (--neutral FILE).
    std::string observed_neutral_path;
    bool has_observed_neutral = false;
    std::vector<double> observed_neutral;  // entries 1..n
};

// Writes the readable report to `text` and the table to `tsv` (when given).
void write_report(const ReportInput& in, std::ostream& text, std::ostream* tsv);

}  // namespace dfetools
