// The records of a program output file that the report reads back.
#pragma once

#include <string>
#include <vector>

namespace dfetools {

// The --alpha record of one fit: alpha, omega_a and the model's adaptive
// share, with the divergence counts and the expectations behind them.
struct AdaptiveRecord {
    bool present = false;
    double alpha = 0, omega_a = 0, adaptive_share = 0;
    double O_N = 0, O_S = 0, L_N = 0, L_S = 0;
    double E_le0 = 0, E_gt0 = 0, E_0 = 0;
};

// The line after a bootstrap table with --alpha: mean and 95% interval.
struct AdaptiveSummary {
    bool present = false;
    double alpha = 0, alpha_lo = 0, alpha_hi = 0;
    double omega_a = 0, omega_a_lo = 0, omega_a_hi = 0;
};

// The range of the misoriented share (--misid LO HI K) of the options
// record.
struct MisidOption {
    bool present = false;
    double lo = 0, hi = 0;
    int steps = 0;
    // More than one value: the share was searched (a free parameter).
    bool searched() const { return steps > 0 && hi > lo; }
};

// The records --neutral-data adds to a fit: the fitted theta of the selected
// and of the neutral sites, the two terms of the log-likelihood and the
// expected neutral spectrum.
struct TwoSpectraRecord {
    bool present = false;
    double theta = 0, theta_N = 0;
    double LL_selected = 0, LL_neutral = 0;
    std::vector<double> expected_neutral;  // entries 1..n
};

// The refined block of --refine: the fit between grid points, on the
// demography of the best grid point.
struct RefinedRecord {
    bool present = false;          // a "refined fit = " line was read
    double OMEGA = 1, TAU = 0;
    std::vector<double> params;    // distribution parameters of the refined fit line
    bool has_misid = false;        // the refined fit line ends with the misoriented share
    double misid = 0;
    std::vector<double> expected;  // entries 1..n of the "refined expected sfs" records
    bool has_max_ll = false;
    double max_ll = 0;
    bool has_theta = false;
    double theta = 0, theta_N = 0;
    std::string stop;                   // "size", "evaluations" or "grid point kept"
    std::vector<std::string> warnings;  // "NAME at the lower end" / "upper end"
    // "refined interval NAME = LO HI": the profile interval at the refined
    // point, by parameter name ("p0" ..).
    std::vector<std::string> interval_names;
    std::vector<double> interval_lo, interval_hi;
};

struct FitRecord {
    double OMEGA = 1, TAU = 0, OMEGA_B = 1, TAU_B = 0, OMEGA_B2 = 1, TAU_B2 = 0;
    std::vector<double> params;    // distribution parameters of the fit line
    bool has_misid = false;        // the fit line ends with the misoriented share
    double misid = 0;
    std::vector<double> expected;  // entries 1..n of the "expected sfs" records
    bool has_max_ll = false;
    double max_ll = 0;
    AdaptiveRecord adaptive;
    TwoSpectraRecord two_spectra;
    RefinedRecord refined;
};

struct BootstrapRow {
    int param = 0;
    double mean = 0, sd = 0, lo = 0, hi = 0, min = 0, max = 0;
};

struct RunOutput {
    int samplesize = 0;
    double Ne = 0, THETA = 0, TAU = 0, tdiv = 0, OMEGA = 1;  // the header
    // The options record (line 2 of a run with options that add values to
    // the records): the result-changing leading options and their values,
    // word by word, and what the report reads from them.
    bool has_options = false;
    std::vector<std::string> options;
    MisidOption misid;
    bool neutral_data = false;         // --neutral-data L_SELECTED L_NEUTRAL among them
    double sites_selected = 0, sites_neutral = 0;
    bool is_report = false;          // expected spectrum for the start values, no search
    std::vector<double> report_expected;
    std::vector<FitRecord> fits;     // one per search iteration
    std::vector<BootstrapRow> bootstrap;
    bool has_bootstrap = false;
    // The table's heading ends with "\trefined" (--refine): its rows
    // summarise the resamples' refined values, not their grid values.
    bool bootstrap_refined = false;
    AdaptiveSummary adaptive_summary;
};

// Reads the output file of a run with `num_dims` distribution parameters.
// Throws ToolError when it is missing, has no header, or holds simulated
// data lines (run types 4 and 5), which the report does not describe. A
// record with '=' whose key it does not know is skipped, so that the
// records of options it does not read leave the rest readable; the fit line
// (the one record without '=') carries the values the options record says.
// With --misid the bootstrap row at index num_dims is the share.
RunOutput read_run_output(const std::string& path, int num_dims);

}  // namespace dfetools
