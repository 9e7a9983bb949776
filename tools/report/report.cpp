#include "report.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>

#include "coverage.h"
#include "likelihood_scale.h"
#include "numeric/errors.h"
#include "range_ends.h"
#include "weights/weights.h"

namespace dfetools {

const std::vector<double>& default_edges() {
    static const std::vector<double> edges = {0, 1, 10, 100, kInf};
    return edges;
}

namespace {

struct Integrand {
    int code;
    const double* p;
    double sign;  // γ = sign · x
};

double integrand(double x, void* data) {
    const auto* f = static_cast<const Integrand*>(data);
    return dfe::weight_of(f->code, f->p, f->sign * x);
}

struct WorkspaceFree {
    void operator()(gsl_integration_workspace* w) const { gsl_integration_workspace_free(w); }
};

// ∫ weight(sign · x) dx over x in [a, b] (b may be infinite), a ≥ 0. QAGS
// copes with the integrable singularity of a gamma density of shape < 1 at
// x = 0; its nodes are interior, so weight() is never asked at the ends.
double integrate(int code, const double* p, double sign, double a, double b) {
    if (!(b > a)) return 0;
    constexpr std::size_t kLimit = 1000;
    std::unique_ptr<gsl_integration_workspace, WorkspaceFree> w(gsl_integration_workspace_alloc(kLimit));
    Integrand data{code, p, sign};
    gsl_function f{&integrand, &data};
    double result = 0, error = 0;
    if (std::isinf(b))
        gsl_integration_qagiu(&f, a, 1e-12, 1e-9, kLimit, w.get(), &result, &error);
    else
        gsl_integration_qags(&f, a, b, 1e-12, 1e-9, kLimit, w.get(), &result, &error);
    return result;
}

class ShareBuilder {
public:
    ShareBuilder(int code, const double* p, const std::vector<double>& edges) : code_(code), p_(p), edges_(edges) {
        shares_.deleterious.assign(edges.size() - 1, 0.0);
    }

    // A point mass at γ, weighted as weight() weighs it.
    void mass(double g) { add_at(g, dfe::weight_of(code_, p_, g)); }
    void add_at(double g, double m) {
        if (g > 0) {
            shares_.beneficial += m;
            return;
        }
        shares_.deleterious[bin_of(-g)] += m;
    }
    // The density on γ ≤ 0 for |γ| in [from, to], split at the bin edges.
    void deleterious_density(double from, double to) {
        for (std::size_t i = 0; i + 1 < edges_.size(); i++) {
            const double a = std::max(from, edges_[i]), b = std::min(to, edges_[i + 1]);
            shares_.deleterious[i] += integrate(code_, p_, -1, a, b);
        }
    }
    void beneficial_density(double from, double to) { shares_.beneficial += integrate(code_, p_, 1, from, to); }
    void outside(double m) { shares_.outside += m; }

    double resolved() const {
        double sum = shares_.beneficial + shares_.outside;
        for (double d : shares_.deleterious) sum += d;
        return sum;
    }
    DfeShares finish() {
        shares_.unresolved = 1 - resolved();
        return shares_;
    }

private:
    std::size_t bin_of(double abs_g) const {
        for (std::size_t i = 0; i + 2 < edges_.size(); i++)
            if (abs_g < edges_[i + 1]) return i;
        return edges_.size() - 2;
    }
    int code_;
    const double* p_;
    const std::vector<double>& edges_;
    DfeShares shares_;
};

}  // namespace

DfeShares dfe_shares(int code, const double* p, const std::vector<double>& edges) {
    ShareBuilder b(code, p, edges);
    // Below 1e-8 in |γ| the gamma and lognormal types return a flat 1 in
    // place of their density, so their integrals start there.
    constexpr double kBand = 1e-8;
    switch (code) {
    case 0: b.mass(0); break;
    case 1: b.mass(p[0]); break;
    case 2:
        b.mass(0);
        if (std::fabs(p[1]) >= 1e-7) b.mass(p[1]);
        break;
    case 3:
        b.mass(0);
        if (std::fabs(p[2]) >= 1e-7) b.mass(p[2]);
        if (std::fabs(p[3]) >= 1e-7 && std::fabs(p[3] - p[2]) >= 1e-7) b.mass(p[3]);
        break;
    case 4:
    case 5:
    case 11:
    case 14:
        if (code == 4 && p[1] < 1e-7) {
            b.add_at(p[0], 1);  // degenerate normal: the single coefficient p0
            break;
        }
        if (code == 5) b.outside(1 - p[2]);
        if (code == 14) b.mass(p[3]);
        b.deleterious_density(0, kInf);
        b.beneficial_density(0, kInf);
        break;
    case 6:
    case 9: {
        b.deleterious_density(kBand, kInf);
        // The rest of a normalised density lies in |γ| < 1e-8, the first bin.
        b.add_at(0, 1 - b.resolved());
        break;
    }
    case 7:
        (void)dfe::weight_of(code, p, -1);  // refuses a share outside [0, 1]
        b.deleterious_density(0, kInf);
        b.beneficial_density(0, kInf);
        break;
    case 8: b.deleterious_density(kBand, kInf); break;
    case 10:
        // Density of -γ - p2: it lives where γ ≤ -p2.
        b.deleterious_density(std::max(p[2], 0.0), kInf);
        if (p[2] < 0) b.beneficial_density(0, -p[2]);
        break;
    case 12:
        b.mass(0);
        b.outside(p[2]);
        b.deleterious_density(kBand, kInf);
        break;
    case 13:
        b.mass(-500);
        b.mass(-50);
        b.mass(-5);
        if (p[3] == 0) b.mass(0);
        else if (p[3] > 0) {
            b.deleterious_density(0, 0);
            b.beneficial_density(0, p[3]);
        }
        break;
    case 16:
        b.mass(0);
        b.outside(1 - p[0]);
        break;
    case 17:
        b.mass(0);
        if (std::fabs(p[1]) >= 1e-8) b.mass(p[1]);
        break;
    case 22:
        b.outside(p[1]);
        b.deleterious_density(0, kInf);
        b.beneficial_density(0, kInf);
        break;
    default: dfe::fatal("ERROR in weight: distrib %d not recognized!\n", code);
    }
    return b.finish();
}

double anscombe_residual(double observed, double expected) {
    if (!(expected > 0) || observed < 0) return std::nan("");
    return 1.5 * (std::cbrt(observed * observed) - std::cbrt(expected * expected)) / std::pow(expected, 1.0 / 6.0);
}

void bootstrap_bounds(std::vector<double> x, double* lo, double* hi) {
    std::sort(x.begin(), x.end());
    const std::size_t n = x.size();
    if (n == 0) {
        *lo = *hi = std::nan("");
        return;
    }
    if (n == 1) {
        *lo = *hi = x[0];
        return;
    }
    const double dn = static_cast<double>(n);
    auto at = [&](double idx) { return x[static_cast<std::size_t>(idx)]; };
    *lo = 0.5 * at(std::floor(0.025 * dn)) + 0.5 * at(std::ceil(0.025 * dn));
    *hi = 0.5 * at(std::floor(0.975 * dn) - 1) + 0.5 * at(std::ceil(0.975 * dn) - 1);
}

double bootstrap_mean(std::vector<double> x) {
    // As the bootstrap table forms it: in ascending order, each value divided
    // by the count before it is added.
    std::sort(x.begin(), x.end());
    double mean = 0;
    for (double v : x) mean += v / static_cast<double>(x.size());
    return mean;
}

RangeEnds range_ends_at(const std::string& name, double lower, double upper, double width,
                        const std::vector<double>& values) {
    RangeEnds e;
    e.name = name;
    e.resamples = static_cast<int>(values.size());
    e.lower = lower;
    e.upper = upper;
    // The output file rounds the estimates (six decimals, or six digits):
    // half a grid width tells the ends apart from their neighbours.
    for (double v : values) {
        if (std::fabs(v - e.lower) < 0.5 * width) e.at_lower++;
        if (std::fabs(v - e.upper) < 0.5 * width) e.at_upper++;
    }
    return e;
}

RangeEnds range_ends(const std::string& name, const SearchRange& range, const std::vector<double>& values) {
    // The grid values as the search visits them: lo, then repeated additions
    // of the width while the sum is at most hi.
    const double width = (range.hi - range.lo) / range.count;
    return range_ends_at(name, range.lo, last_visited(range), width, values);
}

namespace {

const char* const kUnits =
    "Units: gamma is the program's scaled selection coefficient, gamma = 2*N*s, with N the "
    "reference size, the present size in diploid individuals (not the grid setting Ne), and s the "
    "fitness change per derived copy (fitnesses 1, 1+s, 1+2s); negative is deleterious. OMEGA values "
    "are sizes relative to N, TAU counts 2*N generations. The equilibrium frequency density is "
    "proportional to (1 - exp(-2*gamma*(1-x))) / (x(1-x)). A tool reporting S = 4*N*s for the same s "
    "has S = 2*gamma; one reporting 2*N*s has S = gamma.";

std::string num(double v) {
    if (std::isnan(v)) return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string bin_label(const std::vector<double>& edges, std::size_t i) {
    const std::string lo = num(edges[i]);
    if (std::isinf(edges[i + 1])) return "|gamma| in [" + lo + ", inf)";
    return "|gamma| in [" + lo + ", " + num(edges[i + 1]) + ")";
}

struct Row {
    std::string section, item;
    double value = std::nan(""), low = std::nan(""), high = std::nan("");
    double observed = std::nan(""), expected = std::nan(""), residual = std::nan("");
};

// A row of one value with its interval (NaN ends when it has none).
Row value_row(const char* section, const std::string& item, double v, double lo, double hi) {
    Row r;
    r.section = section;
    r.item = item;
    r.value = v;
    r.low = lo;
    r.high = hi;
    return r;
}

// The --alpha record: of the fit, or in a bootstrap output the means and
// intervals over the resamples (alpha and omega_a from the program's own
// line after the table, the share by the table's rule here).
void adaptive_section(const ReportInput& in, bool boot, std::ostream& text, std::vector<Row>& rows) {
    const RunOutput& o = in.output;
    if (o.fits.empty() || !o.fits.back().adaptive.present) return;
    const AdaptiveRecord& last = o.fits.back().adaptive;
    text << "\nAdaptive substitutions (--alpha)\n";
    auto row = [&](const std::string& item, const std::string& label, double v, double lo, double hi) {
        rows.push_back(value_row("alpha", item, v, lo, hi));
        char buf[200];
        if (std::isnan(lo)) std::snprintf(buf, sizeof buf, "  %-34s %12.6g\n", label.c_str(), v);
        else std::snprintf(buf, sizeof buf, "  %-34s %12.6g   95%% interval [%.6g, %.6g]\n", label.c_str(), v, lo, hi);
        text << buf;
    };
    const double none = std::nan("");
    if (boot) {
        std::vector<double> shares;
        double mean = 0;
        for (const auto& f : o.fits) {
            shares.push_back(f.adaptive.adaptive_share);
            mean += f.adaptive.adaptive_share / static_cast<double>(o.fits.size());
        }
        double lo = none, hi = none;
        if (shares.size() > 1) bootstrap_bounds(shares, &lo, &hi);
        const AdaptiveSummary& s = o.adaptive_summary;
        if (s.present) {
            row("alpha", "alpha", s.alpha, s.alpha_lo, s.alpha_hi);
            row("omega_a", "omega_a", s.omega_a, s.omega_a_lo, s.omega_a_hi);
        }
        row("adaptive_share", "adaptive share of the model", mean, lo, hi);
    } else {
        row("alpha", "alpha", last.alpha, none, none);
        row("omega_a", "omega_a", last.omega_a, none, none);
        row("adaptive_share", "adaptive share of the model", last.adaptive_share, none, none);
        row("O_N", "divergence, selected (O_N)", last.O_N, none, none);
        row("O_S", "divergence, neutral (O_S)", last.O_S, none, none);
        row("L_N", "selected sites (L_N)", last.L_N, none, none);
        row("L_S", "neutral sites (L_S)", last.L_S, none, none);
        row("E_le0", "expected bin n, gamma <= 0", last.E_le0, none, none);
        row("E_gt0", "expected bin n, gamma > 0", last.E_gt0, none, none);
        row("E_0", "expected bin n, one neutral site", last.E_0, none, none);
    }
    if (in.settings.fixed == 1 || in.settings.fixed == 2)
        text << "  WARNING: the fit used the divergence bin (fixed = " << in.settings.fixed
             << "), which has already pulled it toward the observed divergence; the usual estimate of alpha "
                "leaves bin n out (fixed = 0).\n";
}

// The log-likelihood on the conventional scale (it needs the observed
// spectrum), beside the program's max LL.
template <typename RowFn>
void fit_scale_rows(const ReportInput& in, const FitRecord& fit, RowFn&& param_row, std::ostream& text) {
    const double none = std::nan("");
    if (in.theta_tried) {
        if (in.theta.computed) {
            param_row("theta (multinomial fit)", in.theta.theta, none, none);
            text << "  (the THETA whose expected total over the likelihood bins equals the observed one: THETA "
                    "times observed over expected total, the expected spectrum recomputed by dfescan at the "
                    "best point without the run's leading options)\n";
        } else {
            text << "  theta of the multinomial fit not computed: " << in.theta.why_not << "\n";
        }
    }
    // A fit of two spectra (--neutral-data) adds the neutral term, on its
    // own spectrum.
    const bool two = fit.two_spectra.present;
    if (!in.has_observed || (two && !in.has_observed_neutral)) {
        text << "  (with --observed FILE" << (two ? " and --neutral FILE" : "")
             << " the log-likelihood is also given on the conventional scale)\n";
        return;
    }
    const double ll = two ? conventional_ll(in.settings, fit.two_spectra.LL_selected, in.observed) +
                                conventional_ll(in.settings, fit.two_spectra.LL_neutral, in.observed_neutral)
                          : conventional_ll(in.settings, fit.max_ll, in.observed);
    param_row("LL, conventional scale", ll, none, none);
    text << (in.settings.poisson ? "  (max LL leaves out -sum ln O_k!, which depends on the data alone)\n"
                                 : "  (max LL is sum O_k ln E_k with E scaled to N = sum O_k: it omits "
                                   "ln(N!/prod O_k!) and carries N ln N)\n");
}

// The weight the integration pieces cover at the fit (at every fit of a
// bootstrap when `params` is null), with a warning near the top of the
// report when some of it is lost.
void write_pieces_coverage(const ReportInput& in, const std::vector<double>* params, std::ostream& text,
                           std::vector<Row>& rows) {
    std::vector<std::vector<double>> points;
    if (params) points.push_back(*params);
    else for (const auto& f : in.output.fits) points.push_back(f.params);
    Coverage c = coverage_of(in.settings, in.output, points);
    if (in.output.fits.empty()) c.where = "at the start values";
    write_coverage_warning(c, text);
    if (c.applies) rows.push_back(value_row("pieces", "covered weight", c.covered, std::nan(""), std::nan("")));
}

// The misoriented share (--misid): the fit's value, or in a bootstrap the
// mean and interval over the resamples' fit lines (the table's row shows
// three decimals only); without a search, the share of the expected
// spectrum, LO.
template <class ParamRow>
void misid_rows(const RunOutput& o, const FitRecord* fit, bool boot, std::ostream& text, ParamRow param_row) {
    const MisidOption& m = o.misid;
    if (!m.present) return;
    const std::string name = m.searched() ? "misid" : "misid (fixed)";
    if (boot) {
        std::vector<double> values;
        double mean = 0;
        for (const auto& f : o.fits) {
            values.push_back(f.misid);
            mean += f.misid / static_cast<double>(o.fits.size());
        }
        double lo = std::nan(""), hi = std::nan("");
        if (values.size() > 1) bootstrap_bounds(values, &lo, &hi);
        param_row(name, mean, lo, hi);
    } else {
        param_row(name, fit ? fit->misid : m.lo, std::nan(""), std::nan(""));
    }
    char buf[200];
    if (m.searched())
        std::snprintf(buf, sizeof buf, "    misid: the share of misoriented sites, searched over %d values from %.6g to %.6g\n",
                      m.steps + 1, m.lo, m.hi);
    else
        std::snprintf(buf, sizeof buf, "    misid: the share of misoriented sites, fixed at %.6g\n", m.lo);
    text << buf;
}

// Observed against expected spectrum, with the Anscombe residual of every
// bin the likelihood uses; folded when fixed = 3.
void spectrum_table(const RunSettings& s, int n, std::vector<double> expected, const std::vector<double>* observed_in,
                    const char* section, const std::string& title, const char* no_observed, std::ostream& text,
                    std::vector<Row>& rows) {
    if (expected.size() != static_cast<std::size_t>(n) + 1) expected.assign(static_cast<std::size_t>(n) + 1, std::nan(""));
    std::vector<double> observed = observed_in ? *observed_in : std::vector<double>(expected.size(), std::nan(""));
    const bool folded = s.fixed == 3;
    const int last_fitted = (s.fixed == 1 || s.fixed == 2) ? n : n - 1;
    int bins = n;
    if (folded) {
        bins = n / 2;
        for (int k = 1; k < n - k; k++) {
            expected[static_cast<std::size_t>(k)] += expected[static_cast<std::size_t>(n - k)];
            observed[static_cast<std::size_t>(k)] += observed[static_cast<std::size_t>(n - k)];
        }
    }
    text << title << "\n";
    text << "  bin   observed       expected   Anscombe residual\n";
    for (int k = 1; k <= bins; k++) {
        Row r;
        r.section = section;
        r.item = std::to_string(k);
        r.value = k <= last_fitted ? 1 : 0;
        r.observed = observed[static_cast<std::size_t>(k)];
        r.expected = expected[static_cast<std::size_t>(k)];
        // A bin the likelihood leaves out has no residual.
        r.residual = k <= last_fitted ? anscombe_residual(r.observed, r.expected) : std::nan("");
        rows.push_back(r);
        char buf[160];
        std::snprintf(buf, sizeof buf, "  %3d %10s %14s %12s%s\n", k, num(r.observed).c_str(), num(r.expected).c_str(),
                      num(r.residual).c_str(), k <= last_fitted ? "" : "   (not in the likelihood)");
        text << buf;
    }
    if (!observed_in) text << no_observed;
}

// The fit of two observed spectra (--neutral-data): theta of each class of
// sites, the two log-likelihood terms and the neutral spectrum with its
// residuals.
void two_spectra_section(const ReportInput& in, const FitRecord& fit, bool boot, std::ostream& text,
                         std::vector<Row>& rows) {
    const RunOutput& o = in.output;
    const TwoSpectraRecord& t = fit.two_spectra;
    text << "\nTwo spectra (--neutral-data " << num(o.sites_selected) << " " << num(o.sites_neutral) << ")"
         << (boot ? ", of the last bootstrap fit" : "") << "\n";
    if (!in.settings.poisson)
        text << "  Multinomial likelihood: each spectrum is scaled to its own total, so each has its own theta;\n"
                "  the neutral term fits the shape of the demography only.\n";
    const double none = std::nan("");
    auto row = [&](const std::string& item, const std::string& label, double v) {
        rows.push_back(value_row("two_spectra", item, v, none, none));
        char buf[160];
        std::snprintf(buf, sizeof buf, "  %-34s %14.6g\n", label.c_str(), v);
        text << buf;
    };
    row("theta", "theta of the selected sites", t.theta);
    row("theta_N", "theta of the neutral sites", t.theta_N);
    row("LL_selected", "LL term of the selected spectrum", t.LL_selected);
    row("LL_neutral", "LL term of the neutral spectrum", t.LL_neutral);
    spectrum_table(in.settings, o.samplesize, t.expected_neutral,
                   in.has_observed_neutral ? &in.observed_neutral : nullptr, "neutral_sfs",
                   std::string("\nNeutral spectrum") + (in.settings.fixed == 3 ? " (folded: bin k holds k and n-k)" : ""),
                   "  (no observed neutral spectrum given: use --neutral FILE for residuals)\n", text, rows);
}

// The fit between grid points (--refine) beside the grid's, with the
// profile intervals found at the refined point; the profiles of the
// surface stay those of the grid.
// The head of a section of refined values: its title and the two columns'
// names; then a function that writes one value as a row of the table and a
// line of the text: the grid's value, the refined one and, when lo is not
// NaN, its interval (`interval` names its kind).
auto refined_rows(std::ostream& text, std::vector<Row>& rows, const char* title, const char* grid_column,
                  const char* refined_column, const char* interval) {
    char buf[200];
    text << title;
    std::snprintf(buf, sizeof buf, "  %-22s %14s %14s\n", "", grid_column, refined_column);
    text << buf;
    return [&text, &rows, interval](const std::string& name, double grid, double refined, double lo, double hi) {
        rows.push_back(value_row("refined", name, refined, lo, hi));
        char line[200];
        if (std::isnan(lo))
            std::snprintf(line, sizeof line, "  %-22s %14.6g %14.6g\n", name.c_str(), grid, refined);
        else
            std::snprintf(line, sizeof line, "  %-22s %14.6g %14.6g   95%% %s [%.6g, %.6g]\n", name.c_str(), grid,
                          refined, interval, lo, hi);
        text << line;
    };
}

void refined_section(const RunSettings& s, const FitRecord& fit, std::ostream& text, std::vector<Row>& rows) {
    const RefinedRecord& r = fit.refined;
    // The outer search over the demography moves OMEGA and TAU (the fit
    // line's); the demographic intervals stay those of the grid profile.
    const bool demography_moved = !(r.OMEGA == fit.OMEGA && r.TAU == fit.TAU);
    const auto row = refined_rows(text, rows,
                                  demography_moved
                                      ? "\nBetween grid points (--refine; the demographic intervals are the grid "
                                        "profile's)\n"
                                      : "\nBetween grid points (--refine; the demography is the grid's)\n",
                                  "grid", "refined", "profile interval");
    if (demography_moved) {
        row("OMEGA", fit.OMEGA, r.OMEGA, std::nan(""), std::nan(""));
        row("TAU", fit.TAU, r.TAU, std::nan(""), std::nan(""));
    }
    for (int d = 0; d < s.num_dims && static_cast<std::size_t>(d) < r.params.size(); d++) {
        const double grid = static_cast<std::size_t>(d) < fit.params.size() ? fit.params[static_cast<std::size_t>(d)]
                                                                            : std::nan("");
        double lo = std::nan(""), hi = std::nan("");
        for (std::size_t i = 0; i < r.interval_names.size(); i++)
            if (r.interval_names[i] == "p" + std::to_string(d)) {
                lo = r.interval_lo[i];
                hi = r.interval_hi[i];
            }
        row(std::string("p") + std::to_string(d) + " " + param_name(s.distrib, d), grid,
            r.params[static_cast<std::size_t>(d)], lo, hi);
    }
    if (r.has_misid) {
        double lo = std::nan(""), hi = std::nan("");
        for (std::size_t i = 0; i < r.interval_names.size(); i++)
            if (r.interval_names[i] == "misid") {
                lo = r.interval_lo[i];
                hi = r.interval_hi[i];
            }
        row("misid", fit.has_misid ? fit.misid : std::nan(""), r.misid, lo, hi);
    }
    if (r.has_theta)
        row("theta", fit.two_spectra.present ? fit.two_spectra.theta : std::nan(""), r.theta, std::nan(""),
            std::nan(""));
    if (r.has_max_ll)
        row("max LL", fit.has_max_ll ? fit.max_ll : std::nan(""), r.max_ll, std::nan(""), std::nan(""));
    if (!r.stop.empty()) text << "  the search stopped: " << r.stop << "\n";
    for (const std::string& w : r.warnings)
        text << "  WARNING: refined " << w << " of the grid's range: widen the range.\n";
}

// The refined bootstrap (--refine in run type 3): each resample refined
// between grid points on its best grid point's demography; the table's
// mean and 95% interval of the refined values beside the grid values'
// mean, and how the resamples' refines ended. Profile intervals are not
// searched per resample: the bootstrap's interval takes their place.
void refined_bootstrap_section(const RunSettings& s, const RunOutput& o, std::ostream& text, std::vector<Row>& rows) {
    const auto row = refined_rows(text, rows,
                                  "\nBetween grid points (--refine, each resample; the demography is the grid's)\n",
                                  "grid mean", "refined mean", "interval");
    auto grid_mean = [&](auto pick) {
        std::vector<double> values;
        for (const auto& f : o.fits) {
            const double v = pick(f);
            if (!std::isnan(v)) values.push_back(v);
        }
        return values.empty() ? std::nan("") : bootstrap_mean(values);
    };
    for (int d = 0; d < s.num_dims; d++) {
        const auto k = static_cast<std::size_t>(d);
        const BootstrapRow* b = nullptr;
        for (const auto& r : o.bootstrap)
            if (r.param == d) b = &r;
        if (!b) continue;
        const double grid = grid_mean([k](const FitRecord& f) { return k < f.params.size() ? f.params[k] : std::nan(""); });
        row(std::string("p") + std::to_string(d) + " " + param_name(s.distrib, d), grid, b->mean, b->lo, b->hi);
    }
    if (o.misid.present && o.misid.searched()) {
        // The table's row shows three decimals: the share is summarised from
        // the refined fit lines, as the grid's is from the fit lines.
        std::vector<double> values;
        for (const auto& f : o.fits)
            if (f.refined.present && f.refined.has_misid) values.push_back(f.refined.misid);
        double lo = std::nan(""), hi = std::nan("");
        if (values.size() > 1) bootstrap_bounds(values, &lo, &hi);
        if (!values.empty())
            row("misid", grid_mean([](const FitRecord& f) { return f.has_misid ? f.misid : std::nan(""); }),
                bootstrap_mean(values), lo, hi);
    }
    // How the searches ended, and the resamples whose refined value lies at
    // an end of the grid's range.
    std::map<std::string, int> stops, warnings;
    int refined = 0;
    for (const auto& f : o.fits) {
        if (!f.refined.present) continue;
        refined++;
        if (!f.refined.stop.empty()) stops[f.refined.stop]++;
        for (const std::string& w : f.refined.warnings) warnings[w]++;
    }
    for (const auto& [stop, count] : stops)
        text << "  the search stopped: " << stop << " in " << count << " of " << refined << " resamples\n";
    for (const auto& [w, count] : warnings)
        text << "  WARNING: " << count << " of " << refined << " resamples put refined " << w
             << " of the grid's range: widen the range.\n";
}

}  // namespace

void write_report(const ReportInput& in, std::ostream& text, std::ostream* tsv) {
    const RunSettings& s = in.settings;
    const RunOutput& o = in.output;
    const int n = o.samplesize;
    std::vector<Row> rows;

    // Which fit the report describes.
    const bool boot = o.has_bootstrap && !o.fits.empty();
    std::vector<double> params(static_cast<std::size_t>(s.num_dims), 0.0);
    const FitRecord* fit = o.fits.empty() ? nullptr : &o.fits.back();
    if (fit) params = fit->params;
    else for (int d = 0; d < s.num_dims; d++) params[static_cast<std::size_t>(d)] = s.minp[d];

    text << "dfescan report\n";
    text << "settings: " << in.settings_path << "   output: " << in.output_path << "\n";
    text << kUnits << "\n\n";
    text << "samplesize " << n << ", Ne " << num(o.Ne) << ", THETA " << num(o.THETA) << ", tdiv " << num(o.tdiv)
         << ", distrib " << s.distrib << ", fixed " << s.fixed << ", "
         << (s.poisson ? "Poisson" : "multinomial") << " likelihood\n";
    if (!fit) text << "No search in this output: the values are the start values and their expected spectrum.\n";
    if (boot) text << "Bootstrap output (" << o.fits.size() << " resamples): point values are bootstrap means.\n";
    write_pieces_coverage(in, boot ? nullptr : &params, text, rows);

    // Parameters.
    text << "\nFitted parameters\n";
    auto param_row = [&](const std::string& name, double v, double lo, double hi) {
        rows.push_back(value_row("param", name, v, lo, hi));
        char buf[160];
        if (std::isnan(lo)) std::snprintf(buf, sizeof buf, "  %-22s %14.6g\n", name.c_str(), v);
        else std::snprintf(buf, sizeof buf, "  %-22s %14.6g   95%% interval [%.6g, %.6g]\n", name.c_str(), v, lo, hi);
        text << buf;
    };
    std::vector<RangeEnds> ends;  // of the searched parameters, in a bootstrap
    if (fit) {
        // Settings order of the ranges: TAU, OMEGA, TAU_B, OMEGA_B, TAU_B2, OMEGA_B2.
        struct Demographic {
            const char* name;
            int range;
            double FitRecord::*value;
        };
        const Demographic demographic[] = {
            {"OMEGA", 1, &FitRecord::OMEGA},     {"TAU", 0, &FitRecord::TAU},
            {"OMEGA_B", 3, &FitRecord::OMEGA_B}, {"TAU_B", 2, &FitRecord::TAU_B},
            {"OMEGA_B2", 5, &FitRecord::OMEGA_B2}, {"TAU_B2", 4, &FitRecord::TAU_B2},
        };
        const int shown = s.num_epochs >= 4 ? 6 : s.num_epochs == 3 ? 4 : 2;
        for (int k = 0; k < shown; k++) {
            const Demographic& dm = demographic[k];
            const SearchRange& range = s.demography[dm.range];
            if (boot && range.searched()) {
                // The resamples' estimates, summarised as the bootstrap
                // table summarises the distribution parameters.
                std::vector<double> values;
                for (const auto& f : o.fits) values.push_back(f.*dm.value);
                const double mean = bootstrap_mean(values);
                double lo = std::nan(""), hi = std::nan("");
                if (values.size() > 1) bootstrap_bounds(values, &lo, &hi);
                param_row(dm.name, mean, lo, hi);
                ends.push_back(range_ends(dm.name, range, values));
            } else {
                param_row(dm.name, fit->*dm.value, std::nan(""), std::nan(""));
            }
        }
    }
    for (int d = 0; d < s.num_dims; d++) {
        const std::string name = std::string("p") + std::to_string(d) + " " + param_name(s.distrib, d);
        const BootstrapRow* b = nullptr;
        for (const auto& row : o.bootstrap)
            if (row.param == d) b = &row;
        if (boot && o.bootstrap_refined) {
            // The table holds the refined values: the grid's are summarised
            // from the resamples' fit lines by the table's rule.
            std::vector<double> values;
            for (const auto& f : o.fits)
                if (static_cast<std::size_t>(d) < f.params.size()) values.push_back(f.params[static_cast<std::size_t>(d)]);
            double lo = std::nan(""), hi = std::nan("");
            if (values.size() > 1) bootstrap_bounds(values, &lo, &hi);
            param_row(name, values.empty() ? std::nan("") : bootstrap_mean(values), lo, hi);
        } else if (boot && b) {
            param_row(name, b->mean, b->lo, b->hi);
        } else {
            param_row(name, params[static_cast<std::size_t>(d)], std::nan(""), std::nan(""));
        }
        // A fit of the neutral spectrum alone (--neutral-data without an SNP
        // file) keeps the distribution at its lower ends: nothing searched.
        const bool distribution_fitted = !(o.neutral_data && !s.read_in_snps);
        if (boot && distribution_fitted && s.p[d].searched()) {
            std::vector<double> values;
            for (const auto& f : o.fits)
                if (static_cast<std::size_t>(d) < f.params.size()) values.push_back(f.params[static_cast<std::size_t>(d)]);
            ends.push_back(range_ends(name, s.p[d], values));
        }
    }
    if (boot && fit->two_spectra.present) {
        // theta is fitted in closed form at every point: no range, no end.
        for (const bool neutral : {false, true}) {
            std::vector<double> values;
            for (const auto& f : o.fits)
                if (f.two_spectra.present) values.push_back(neutral ? f.two_spectra.theta_N : f.two_spectra.theta);
            double lo = std::nan(""), hi = std::nan("");
            if (values.size() > 1) bootstrap_bounds(values, &lo, &hi);
            param_row(neutral ? "theta_N" : "theta", bootstrap_mean(values), lo, hi);
        }
    }
    if (boot && o.misid.present && o.misid.searched()) {
        std::vector<double> values;
        for (const auto& f : o.fits) values.push_back(f.misid);
        // The shares searched are LO + k (HI - LO) / K, k = 0..K: the last is HI.
        ends.push_back(range_ends_at("misid", o.misid.lo, o.misid.hi,
                                     (o.misid.hi - o.misid.lo) / o.misid.steps, values));
    }
    for (const auto& e : ends) {
        for (const bool upper : {false, true}) {
            const int count = upper ? e.at_upper : e.at_lower;
            rows.push_back(value_row("boot_end", e.name + (upper ? " upper" : " lower"), count, std::nan(""),
                                     std::nan("")));
            if (count == 0) continue;
            text << "  WARNING: " << count << " of " << e.resamples << " resamples put " << e.name << " at the "
                 << (upper ? "upper" : "lower") << " end of its searched range (" << num(upper ? e.upper : e.lower)
                 << "): their estimates, and the interval, are cut off there; widen the range.\n";
        }
    }
    misid_rows(o, fit, boot, text, param_row);
    if (fit && fit->has_max_ll) {
        param_row("max LL", fit->max_ll, std::nan(""), std::nan(""));
        fit_scale_rows(in, *fit, param_row, text);
    }
    if (fit) write_dropped_ends(dropped_upper_ends(s), text);

    if (boot && o.bootstrap_refined) refined_bootstrap_section(s, o, text, rows);
    else if (fit && fit->refined.present) refined_section(s, *fit, text, rows);

    // Distribution shares: of the fit, or of every bootstrap fit.
    const auto& edges = default_edges();
    auto shares_of = [&](const std::vector<double>& pv) {
        double p[5] = {0, 0, 0, 0, 0};
        for (std::size_t d = 0; d < pv.size() && d < 5; d++) p[d] = pv[d];
        return dfe_shares(s.distrib, p, edges);
    };
    std::vector<DfeShares> all;
    if (boot) for (const auto& f : o.fits) all.push_back(shares_of(f.params));
    else all.push_back(shares_of(params));

    // The shares of the fits `of` as rows of `section`.
    auto share_rows = [&](const std::vector<DfeShares>& of, const char* section) {
        auto share_row = [&](const std::string& label, auto pick) {
            std::vector<double> values;
            double sum = 0;
            for (const auto& sh : of) {
                values.push_back(pick(sh));
                sum += pick(sh) / static_cast<double>(of.size());
            }
            Row r;
            r.section = section;
            r.item = label;
            r.value = sum;
            if (boot && of.size() > 1) bootstrap_bounds(values, &r.low, &r.high);
            rows.push_back(r);
            char buf[200];
            if (std::isnan(r.low)) std::snprintf(buf, sizeof buf, "  %-34s %9.4f\n", label.c_str(), r.value);
            else std::snprintf(buf, sizeof buf, "  %-34s %9.4f   95%% interval [%.4f, %.4f]\n", label.c_str(), r.value, r.low, r.high);
            text << buf;
        };
        for (std::size_t i = 0; i + 1 < edges.size(); i++)
            share_row(bin_label(edges, i) + ", gamma <= 0", [i](const DfeShares& sh) { return sh.deleterious[i]; });
        share_row("beneficial, gamma > 0", [](const DfeShares& sh) { return sh.beneficial; });
        bool any_outside = false, any_unresolved = false;
        for (const auto& sh : of) {
            any_outside |= sh.outside != 0;
            any_unresolved |= std::fabs(sh.unresolved) > 1e-6;
        }
        if (any_outside) share_row("outside the spectrum (no sites)", [](const DfeShares& sh) { return sh.outside; });
        if (any_unresolved) share_row("not resolved by weight()", [](const DfeShares& sh) { return sh.unresolved; });
    };
    text << "\nShare of new mutations by scaled coefficient\n";
    share_rows(all, "dfe");
    // With --refine the same shares at the refined fit (in a bootstrap, at
    // every resample's refined fit), as rows of their own.
    std::vector<DfeShares> refined_all;
    if (boot && o.bootstrap_refined) {
        for (const auto& f : o.fits)
            if (f.refined.present) refined_all.push_back(shares_of(f.refined.params));
    } else if (!boot && fit && fit->refined.present) {
        refined_all.push_back(shares_of(fit->refined.params));
    }
    if (!refined_all.empty()) {
        text << "\nShare of new mutations by scaled coefficient, at the refined "
             << (boot ? "fits of the resamples" : "fit") << "\n";
        share_rows(refined_all, "dfe_refined");
    }

    adaptive_section(in, boot, text, rows);

    // Spectrum: folded when fixed = 3, as the likelihood sees it.
    std::vector<double> expected = fit ? fit->expected : o.report_expected;
    const char* const mixed =
        "\n  (the expected bins 1..n-1 include the misoriented sites: mixed at the share misid)";
    spectrum_table(s, n, expected, in.has_observed ? &in.observed : nullptr, "sfs",
                   std::string("\nSpectrum") + (s.fixed == 3 ? " (folded: bin k holds k and n-k)" : "") +
                       (boot ? ", expected of the last bootstrap fit" : "") + (o.misid.present ? mixed : ""),
                   "  (no observed spectrum given: use --observed FILE for residuals)\n", text, rows);

    if (fit && fit->two_spectra.present) two_spectra_section(in, *fit, boot, text, rows);

    if (tsv) {
        *tsv << "# " << kUnits << "\n";
        *tsv << "section\titem\tvalue\tlow\thigh\tobserved\texpected\tresidual\n";
        for (const auto& r : rows)
            *tsv << r.section << '\t' << r.item << '\t' << num(r.value) << '\t' << num(r.low) << '\t' << num(r.high)
                 << '\t' << num(r.observed) << '\t' << num(r.expected) << '\t' << num(r.residual) << '\n';
    }
}

}  // namespace dfetools
