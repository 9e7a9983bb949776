#include "output_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tool_error.h"

namespace dfetools {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The lines --alpha adds: the record of a fit (three lines after its other
// records) and the bootstrap line after the table. Returns whether `line`
// was one of them.
bool read_adaptive_line(const std::string& line, FitRecord* fit, RunOutput& out) {
    if (!starts_with(line, "alpha")) return false;
    AdaptiveSummary& s = out.adaptive_summary;
    if (std::sscanf(line.c_str(), "alpha mean = %lf 95%% C.I. = (%lf, %lf) omega_a mean = %lf 95%% C.I. = (%lf, %lf)",
                    &s.alpha, &s.alpha_lo, &s.alpha_hi, &s.omega_a, &s.omega_a_lo, &s.omega_a_hi) == 6) {
        s.present = true;
        return true;
    }
    if (!fit) return true;
    AdaptiveRecord& a = fit->adaptive;
    if (std::sscanf(line.c_str(), "alpha = %lf omega_a = %lf adaptive_share = %lf", &a.alpha, &a.omega_a,
                    &a.adaptive_share) == 3) {
        a.present = true;
        return true;
    }
    if (std::sscanf(line.c_str(), "alpha counts: O_N = %lf O_S = %lf L_N = %lf L_S = %lf", &a.O_N, &a.O_S, &a.L_N,
                    &a.L_S) == 4)
        return true;
    (void)std::sscanf(line.c_str(), "alpha expected: E_le0 = %le E_gt0 = %le E_0 = %le", &a.E_le0, &a.E_gt0, &a.E_0);
    return true;
}

// The lines of a run with options that add records: the options record and
// the records of --neutral-data. Returns whether `line` was one of them.
bool read_option_line(const std::string& line, FitRecord* fit, RunOutput& out, std::size_t n1) {
    if (starts_with(line, "options = ")) {
        std::istringstream words(line.substr(10));
        out.options.clear();
        for (std::string w; words >> w;) out.options.push_back(w);
        for (std::size_t i = 0; i + 2 < out.options.size(); i++) {
            if (out.options[i] != "--neutral-data") continue;
            out.neutral_data = true;
            out.sites_selected = std::strtod(out.options[i + 1].c_str(), nullptr);
            out.sites_neutral = std::strtod(out.options[i + 2].c_str(), nullptr);
        }
        return true;
    }
    if (!fit) return false;
    TwoSpectraRecord& t = fit->two_spectra;
    int j = 0;
    double a = 0;
    if (std::sscanf(line.c_str(), "theta = %lf theta_N = %lf", &t.theta, &t.theta_N) == 2) {
        t.present = true;
        t.expected_neutral.assign(n1, 0.0);
        return true;
    }
    if (std::sscanf(line.c_str(), "LL terms: selected = %lf neutral = %lf", &t.LL_selected, &t.LL_neutral) == 2)
        return true;
    if (std::sscanf(line.c_str(), "expected neutral sfs[%d]=%lf", &j, &a) == 2) {
        if (t.present && j >= 1 && static_cast<std::size_t>(j) < n1) t.expected_neutral[static_cast<std::size_t>(j)] = a;
        return true;
    }
    return false;
}

}  // namespace

RunOutput read_run_output(const std::string& path, int num_dims) {
    std::ifstream in(path);
    if (!in) throw ToolError("cannot open output file " + path);
    RunOutput out;
    std::string line;
    if (!std::getline(in, line) ||
        std::sscanf(line.c_str(), "samplesize=%d,Ne=%lf,THETA=%lf,TAU=%lf,tdiv=%lf,OMEGA=%lf", &out.samplesize,
                    &out.Ne, &out.THETA, &out.TAU, &out.tdiv, &out.OMEGA) != 6)
        throw ToolError(path + " does not begin with the header line of an output file");
    const std::size_t n1 = static_cast<std::size_t>(out.samplesize) + 1;

    FitRecord* fit = nullptr;   // the fit whose records are being read
    bool fit_line_seen = false; // the current fit has its parameter line
    bool in_table = false;
    auto new_fit = [&]() {
        out.fits.emplace_back();
        fit = &out.fits.back();
        fit->expected.assign(n1, 0.0);
        fit_line_seen = false;
    };
    int line_no = 1;
    while (std::getline(in, line)) {
        line_no++;
        if (line.empty()) continue;
        if (read_adaptive_line(line, fit, out)) continue;
        if (read_option_line(line, fit, out, n1)) continue;
        int j = 0;
        double a = 0, b = 0;
        if (in_table) {
            BootstrapRow row;
            if (std::sscanf(line.c_str(), "%d %lf %lf (%lf, %lf) [%lf, %lf]", &row.param, &row.mean, &row.sd,
                            &row.lo, &row.hi, &row.min, &row.max) == 7)
                out.bootstrap.push_back(row);
            continue;
        }
        if (starts_with(line, "PARAM")) {
            in_table = out.has_bootstrap = true;
        } else if (starts_with(line, "expected poly:div")) {
            out.is_report = true;
            out.report_expected.assign(n1, 0.0);
        } else if (std::sscanf(line.c_str(), "expected sfs[%d]=%lf", &j, &a) == 2) {
            if (j < 1 || static_cast<std::size_t>(j) >= n1)
                throw ToolError(path + ", line " + std::to_string(line_no) + ": bin out of range");
            if (fit && fit_line_seen) fit->expected[static_cast<std::size_t>(j)] = a;
            else if (out.is_report) out.report_expected[static_cast<std::size_t>(j)] = a;
        } else if (std::sscanf(line.c_str(), "OMEGA = %lf TAU = %lf", &a, &b) == 2) {
            new_fit();
            fit->OMEGA = a;
            fit->TAU = b;
        } else if (std::sscanf(line.c_str(), "OMEGA_B = %le TAU_B = %le", &a, &b) == 2) {
            if (fit) { fit->OMEGA_B = a; fit->TAU_B = b; }
        } else if (std::sscanf(line.c_str(), "OMEGA_B2 = %le TAU_B2 = %le", &a, &b) == 2) {
            if (fit) { fit->OMEGA_B2 = a; fit->TAU_B2 = b; }
        } else if (std::sscanf(line.c_str(), "max LL=%lf", &a) == 1) {
            if (fit) { fit->has_max_ll = true; fit->max_ll = a; }
        } else if (line.find('=') == std::string::npos) {
            // A fit line: bestOMEGA bestTAU, then the distribution parameters;
            // or a simulated-data line, which carries no parameters.
            std::istringstream words(line);
            std::vector<double> values;
            double v;
            while (words >> v) values.push_back(v);
            if (values.size() != static_cast<std::size_t>(num_dims) + 2)
                throw ToolError(path + ", line " + std::to_string(line_no) +
                                ": not a fit line for this distribution");
            if (!fit || fit_line_seen) new_fit();
            fit->OMEGA = values[0];
            fit->TAU = values[1];
            fit->params.assign(values.begin() + 2, values.end());
            fit_line_seen = true;
        }
    }
    return out;
}

}  // namespace dfetools
