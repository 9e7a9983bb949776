// Comparing fits of the same data with different distribution families:
// AIC, Akaike weights and likelihood-ratio tests of nested fits.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "output_file.h"
#include "settings_file.h"

namespace dfetools {

struct ComparedFit {
    std::string settings_path, output_path;
    RunSettings settings;
    double max_ll = 0;
    // searched (free) parameters, the misoriented share among them when
    // searched, and theta when it is fitted (--neutral-data)
    int k = 0;
    MisidOption misid;  // the output's --misid (absent: the share is 0)
    bool neutral_data = false;  // the output's --neutral-data and its site numbers
    double sites_selected = 0, sites_neutral = 0;
};

// Reads the settings and output file of each pair. Throws ToolError when a
// pair is not a single fit with a max LL (run types 3, 4 and 5, a run
// without a search), or when two settings files differ in anything but
// distrib, the P lines and the I lines (the message names the first
// differing setting).
std::vector<ComparedFit> read_compared_fits(const std::vector<std::string>& paths);

// The name of the first setting in which `b` differs from `a`, other than
// distrib, the P lines and the I lines, or "" when there is none. Lines are
// compared as the key before '=' and the numbers after it.
std::string first_difference(const std::string& a_text, const std::string& b_text);

// The p-value of the likelihood-ratio statistic `d` (twice the LL
// difference) on `df` degrees of freedom: the upper tail of chi-square.
double lrt_p_value(double d, int df);

// The p-value when `boundary` of the df parameters are fixed by the smaller
// fit at the end of the larger fit's range that is also the end of their
// space (a share or fraction fixed at 0): the mixture of chi-square with
// df - boundary .. df degrees of freedom with binomial weights, for one
// such parameter the 50:50 mixture of chi-square with df - 1 and df (with
// 0 degrees of freedom, the point mass at 0). Without one, lrt_p_value.
double boundary_p_value(double d, int df, int boundary);

// True when fit `small` is nested in fit `big`: the same family, each
// distribution parameter and the misoriented share (0 without --misid)
// either searched by both, fixed by both at the same value, or fixed by
// `small` (a single-value range) at a value inside the range that `big`
// searches; and `big` has more searched parameters.
bool nested_in(const ComparedFit& small, const ComparedFit& big);

// The parameters that `small` fixes at 0 where `big` searches from 0 up: the
// misoriented share, and the distribution parameters that are fractions or
// shares. Meaningful for a nested pair.
int boundary_parameters(const ComparedFit& small, const ComparedFit& big);

// The table sorted by AIC, the note and the tests of every nested pair.
void write_comparison(const std::vector<ComparedFit>& fits, std::ostream& out);

}  // namespace dfetools
