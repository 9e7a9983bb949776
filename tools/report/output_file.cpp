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

// The options record: its words, and the values the report needs from them.
bool read_options_line(const std::string& line, RunOutput& out) {
    if (!starts_with(line, "options =")) return false;
    std::istringstream words(line.substr(9));
    out.options.clear();
    for (std::string w; words >> w;) out.options.push_back(w);
    out.has_options = true;
    const std::vector<std::string>& o = out.options;
    for (std::size_t i = 0; i + 2 < o.size(); i++) {
        if (o[i] != "--neutral-data") continue;
        out.neutral_data = true;
        out.sites_selected = std::strtod(o[i + 1].c_str(), nullptr);
        out.sites_neutral = std::strtod(o[i + 2].c_str(), nullptr);
    }
    for (std::size_t i = 0; i + 3 < o.size(); i++) {
        if (o[i] != "--misid") continue;
        MisidOption& m = out.misid;
        m.lo = std::strtod(o[i + 1].c_str(), nullptr);
        m.hi = std::strtod(o[i + 2].c_str(), nullptr);
        m.steps = std::atoi(o[i + 3].c_str());
        m.present = true;
    }
    return true;
}

// The state of the reader between lines.
struct Reading {
    const std::string& path;
    RunOutput& out;
    int num_dims;
    std::size_t n1;             // samplesize + 1
    FitRecord* fit = nullptr;   // the fit whose records are being read
    bool fit_line_seen = false; // the current fit has its parameter line
    bool in_table = false;
    int line_no = 1;

    void new_fit() {
        out.fits.emplace_back();
        fit = &out.fits.back();
        fit->expected.assign(n1, 0.0);
        fit_line_seen = false;
    }
    ToolError error(const std::string& what) const {
        return ToolError(path + ", line " + std::to_string(line_no) + ": " + what);
    }
};

// The records that existed before the options record, by their keys.
bool read_known_record(const std::string& line, Reading& r) {
    RunOutput& out = r.out;
    int j = 0;
    double a = 0, b = 0;
    if (starts_with(line, "PARAM")) {
        r.in_table = out.has_bootstrap = true;
        const std::string refined = "\trefined";
        out.bootstrap_refined = line.size() >= refined.size() &&
                                line.compare(line.size() - refined.size(), refined.size(), refined) == 0;
    } else if (starts_with(line, "expected poly:div")) {
        out.is_report = true;
        out.report_expected.assign(r.n1, 0.0);
    } else if (std::sscanf(line.c_str(), "expected sfs[%d]=%lf", &j, &a) == 2) {
        if (j < 1 || static_cast<std::size_t>(j) >= r.n1) throw r.error("bin out of range");
        if (r.fit && r.fit_line_seen) r.fit->expected[static_cast<std::size_t>(j)] = a;
        else if (out.is_report) out.report_expected[static_cast<std::size_t>(j)] = a;
    } else if (std::sscanf(line.c_str(), "OMEGA = %lf TAU = %lf", &a, &b) == 2) {
        r.new_fit();
        r.fit->OMEGA = a;
        r.fit->TAU = b;
    } else if (std::sscanf(line.c_str(), "OMEGA_B = %le TAU_B = %le", &a, &b) == 2) {
        if (r.fit) { r.fit->OMEGA_B = a; r.fit->TAU_B = b; }
    } else if (std::sscanf(line.c_str(), "OMEGA_B2 = %le TAU_B2 = %le", &a, &b) == 2) {
        if (r.fit) { r.fit->OMEGA_B2 = a; r.fit->TAU_B2 = b; }
    } else if (std::sscanf(line.c_str(), "max LL=%lf", &a) == 1) {
        if (r.fit) { r.fit->has_max_ll = true; r.fit->max_ll = a; }
    } else {
        return false;
    }
    return true;
}

// The fields of a fit line (and of the refined one): bestOMEGA bestTAU, the
// distribution parameters, then the values the options add (the misoriented
// share). Empty when the count of fields is not that of this run.
struct FitFields {
    double OMEGA = 1, TAU = 0;
    std::vector<double> params;
    bool has_misid = false;
    double misid = 0;
};

bool read_fit_fields(const std::string& text, const Reading& r, FitFields* f) {
    std::istringstream words(text);
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    const bool misid = r.out.misid.present;
    if (values.size() != static_cast<std::size_t>(r.num_dims) + 2 + (misid ? 1 : 0)) return false;
    f->OMEGA = values[0];
    f->TAU = values[1];
    f->params.assign(values.begin() + 2, values.begin() + 2 + r.num_dims);
    f->has_misid = misid;
    if (misid) f->misid = values.back();
    return true;
}

// The fit line, or a simulated-data line, which carries no parameters.
void read_fit_line(const std::string& line, Reading& r) {
    FitFields v;
    if (!read_fit_fields(line, r, &v)) throw r.error("not a fit line for this distribution");
    if (!r.fit || r.fit_line_seen) r.new_fit();
    FitRecord& f = *r.fit;
    f.OMEGA = v.OMEGA;
    f.TAU = v.TAU;
    f.params = v.params;
    f.has_misid = v.has_misid;
    if (v.has_misid) f.misid = v.misid;
    r.fit_line_seen = true;
}

// The records --neutral-data adds to a fit. Returns whether `line` was one
// of them.
bool read_two_spectra_line(const std::string& line, FitRecord* fit, std::size_t n1) {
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

// The lines of the refined block (--refine), each beginning with "refined ".
// Returns whether `line` was one of them; a key it does not know is skipped
// (the refined --alpha record among them).
bool read_refined_line(const std::string& line, Reading& rd) {
    if (!starts_with(line, "refined ")) return false;
    if (!rd.fit) return true;
    const std::size_t n1 = rd.n1;
    RefinedRecord& r = rd.fit->refined;
    const std::string rest = line.substr(8);
    int j = 0;
    double a = 0;
    if (starts_with(rest, "fit = ")) {
        FitFields v;
        if (!read_fit_fields(rest.substr(6), rd, &v)) throw rd.error("not a refined fit line for this distribution");
        r.present = true;
        r.OMEGA = v.OMEGA;
        r.TAU = v.TAU;
        r.params = v.params;
        r.has_misid = v.has_misid;
        r.misid = v.misid;
        r.expected.assign(n1, 0.0);
    } else if (std::sscanf(rest.c_str(), "expected sfs[%d]=%lf", &j, &a) == 2) {
        if (r.present && j >= 1 && static_cast<std::size_t>(j) < n1) r.expected[static_cast<std::size_t>(j)] = a;
    } else if (std::sscanf(rest.c_str(), "theta = %lf theta_N = %lf", &r.theta, &r.theta_N) == 2) {
        r.has_theta = true;
    } else if (std::sscanf(rest.c_str(), "max LL=%lf", &a) == 1) {
        r.has_max_ll = true;
        r.max_ll = a;
    } else if (starts_with(rest, "stop = ")) {
        r.stop = rest.substr(7);
    } else if (starts_with(rest, "warning = ")) {
        r.warnings.push_back(rest.substr(10));
    } else if (starts_with(rest, "interval ")) {
        char name[16] = {0};
        double lo = 0, hi = 0;
        if (std::sscanf(rest.c_str(), "interval %15s = %lf %lf", name, &lo, &hi) == 3) {
            r.interval_names.emplace_back(name);
            r.interval_lo.push_back(lo);
            r.interval_hi.push_back(hi);
        }
    }
    return true;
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
    Reading r{path, out, num_dims, static_cast<std::size_t>(out.samplesize) + 1};
    while (std::getline(in, line)) {
        r.line_no++;
        if (line.empty()) continue;
        if (r.line_no == 2 && read_options_line(line, out)) continue;
        if (read_adaptive_line(line, r.fit, out)) continue;
        if (read_two_spectra_line(line, r.fit, r.n1)) continue;
        if (read_refined_line(line, r)) continue;
        if (r.in_table) {
            BootstrapRow row;
            if (std::sscanf(line.c_str(), "%d %lf %lf (%lf, %lf) [%lf, %lf]", &row.param, &row.mean, &row.sd,
                            &row.lo, &row.hi, &row.min, &row.max) == 7)
                out.bootstrap.push_back(row);
            continue;
        }
        if (read_known_record(line, r)) continue;
        // Every other record holds '=': one of a key this reader does not
        // know is skipped.
        if (line.find('=') == std::string::npos) read_fit_line(line, r);
    }
    return out;
}

}  // namespace dfetools
