// The THETA of a multinomial fit. The multinomial likelihood rescales the
// expected spectrum E (computed at the settings' THETA) to the observed
// total N over the likelihood bins, so the output's expected lines carry
// no scale: theta = THETA * N / T, with T the sum of E over those bins
// (bins 1..n for fixed 1 and 2, 1..n-1 otherwise), is the THETA whose
// expected total equals N. T is recomputed by running the program in its
// report mode (run type 1 without data) at the best point.
#pragma once

#include <string>

#include "report.h"

namespace dfetools {

// The settings text for the program's report mode at the fit: every range
// line of `settings_text` becomes its visited grid value nearest to the
// printed best value ("X = v v 1", "P v v 1", %.17g), read_in_snps 0,
// run_type 1, no grid files; the other lines stay as written.
std::string settings_at_fit(const std::string& settings_text, const RunSettings& s, const FitRecord& fit);

// theta of the fit of `in` (a multinomial fit with a max LL, not a
// bootstrap), computed with the program at `program`. Distribution types 6
// and 9 add the neutral spectrum file of the run, `neutral_path`, to the
// expected spectrum; the others read it for nothing, and a file of zeros
// stands in when it is not given.
ThetaEstimate multinomial_theta(const ReportInput& in, const std::string& neutral_path, const std::string& program);

// The path of dfescan beside the running dfescan-report.
std::string program_beside_report();

}  // namespace dfetools
