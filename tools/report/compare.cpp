/*
 * Ranks finished fits of the same data by AIC and runs likelihood-ratio tests between those that
 * are nested. read_compared_fits comes first: it pairs settings with output files, rejects pairs
 * that cannot be compared, and stores each fit's maximum log likelihood and parameter count k.
 * write_comparison then works from those records alone, passing pairs through nested_in,
 * boundary_parameters and boundary_p_value. The settings are compared as text, line by line, while
 * parameter counts and nesting come from the parsed search ranges. Bad input ends in a ToolError,
 * so no partial list of fits is returned.
 */
#include "compare.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <ostream>
#include <sstream>

#include "tool_error.h"

namespace dfetools {

namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot open settings file " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    // A blank string has no first character to keep, and substr would throw if given npos as its
    // start. Since \r is trimmed as well, files with CRLF and LF line ends compare equal.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// A settings line as its key and the words of its value.
struct SettingLine {
    std::string key;
    std::vector<std::string> words;
};

// The lines that must agree between fits: every line but the distrib line,
// the P lines and the I lines (the distribution and how it is integrated).
std::vector<SettingLine> fixed_lines(const std::string& text) {
    std::vector<SettingLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty()) continue;
        SettingLine s;
        std::string value;
        // The key is the text before the first '=', or the first word of a line without one. So "n
        // = 8" and "n 8" both give the key n and the single word 8.
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            s.key = trim(line.substr(0, eq));
            value = line.substr(eq + 1);
        } else {
            std::istringstream w(line);
            w >> s.key;
            std::getline(w, value);
        }
        if (s.key == "distrib" || line[0] == 'P' || line[0] == 'I') continue;
        std::istringstream w(value);
        std::string word;
        while (w >> word) s.words.push_back(word);
        out.push_back(std::move(s));
    }
    return out;
}

// Words agree when they are the same number (0.5 and 0.50) or the same text.
bool same_word(const std::string& a, const std::string& b) {
    if (a == b) return true;
    char *ea = nullptr, *eb = nullptr;
    const double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
    // Both conversions must consume at least one character and reach the end of the word, so 1e3
    // equals 1000 but 0.5 and 0.5x differ. The values are compared exactly, without a tolerance.
    return *ea == '\0' && *eb == '\0' && ea != a.c_str() && eb != b.c_str() && x == y;
}

// Counts two demography values for each epoch after the first, then the distribution's parameters;
// a range fixed to one value adds nothing. With two epochs, both demography values searched and
// one of two parameters searched, k is 3. The misoriented share and theta are added later, in
// read_compared_fits.
int searched_parameters(const RunSettings& s) {
    int k = 0;
    for (int i = 0; i < 2 * (s.num_epochs - 1); i++) k += s.demography[i].searched();
    for (int d = 0; d < s.num_dims; d++) k += s.p[d].searched();
    return k;
}

std::string family_label(int code) { return std::string(family_name(code)) + " (" + std::to_string(code) + ")"; }

}  // namespace

// Lines are matched by position, so the same settings in another order count as a difference.
// Returns the key of the first mismatch, or of the first extra line when one text is longer; an
// empty result means agreement.
std::string first_difference(const std::string& a_text, const std::string& b_text) {
    const auto a = fixed_lines(a_text), b = fixed_lines(b_text);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); i++) {
        if (i >= a.size()) return b[i].key;
        if (i >= b.size() || a[i].key != b[i].key) return a[i].key;
        const auto& x = a[i].words;
        const auto& y = b[i].words;
        // The word counts are compared first because std::equal takes its length from x alone and
        // would read past the end of a shorter y.
        if (x.size() != y.size() || !std::equal(x.begin(), x.end(), y.begin(), same_word)) return a[i].key;
    }
    return "";
}

// Expects paths as settings, output, settings, output. The result keeps that order, and
// write_comparison numbers the fits by it.
std::vector<ComparedFit> read_compared_fits(const std::vector<std::string>& paths) {
    std::vector<ComparedFit> fits;
    std::string first_text;
    for (std::size_t i = 0; i + 1 < paths.size(); i += 2) {
        ComparedFit f;
        f.settings_path = paths[i];
        f.output_path = paths[i + 1];
        f.settings = read_run_settings(f.settings_path);
        const int rt = f.settings.run_type;
        if (rt == 3 || rt == 4 || rt == 5)
            throw ToolError(f.output_path + " is the output of run type " + std::to_string(rt) +
                            (rt == 3 ? " (bootstrap)" : " (simulated data)") +
                            ", not a single fit to compare");
        const std::string text = read_whole(f.settings_path);
        if (fits.empty()) {
            first_text = text;
        } else {
            // Comparing with the first fit alone is enough: settings that agree with the first
            // also agree with one another.
            const std::string key = first_difference(first_text, text);
            if (!key.empty())
                throw ToolError("the settings " + f.settings_path + " differ from " + fits[0].settings_path +
                                " in '" + key + "': fits to compare may differ only in distrib, the P lines "
                                "and the I lines");
        }
        const RunOutput o = read_run_output(f.output_path, f.settings.num_dims);
        if (o.samplesize != f.settings.samplesize)
            throw ToolError("the output file " + f.output_path + " is for samplesize " + std::to_string(o.samplesize) +
                            ", the settings file for " + std::to_string(f.settings.samplesize));
        // The earlier test relied on the settings file; this one looks at the output itself, and
        // so catches a bootstrap output paired with settings of another run type.
        if (o.has_bootstrap)
            throw ToolError(f.output_path + " is the output of run type 3 (bootstrap), not a single fit to compare");
        // The emptiness test must come first, since back() on an empty vector is undefined. When
        // the output holds several fits, the last one supplies the maximum.
        if (o.fits.empty() || !o.fits.back().has_max_ll)
            throw ToolError(f.output_path + " holds no fit with a max LL (no search ran)");
        f.max_ll = o.fits.back().max_ll;
        f.k = searched_parameters(f.settings);
        f.misid = o.misid;
        // A share held at one value costs no degree of freedom, so only a searched one raises k.
        if (f.misid.searched()) f.k += 1;
        // A fit of two spectra also fits theta. Fits to compare share their
        // data, so all of them or none use --neutral-data, with the same
        // site numbers.
        f.neutral_data = o.neutral_data;
        f.sites_selected = o.sites_selected;
        f.sites_neutral = o.sites_neutral;
        if (f.neutral_data) f.k += 1;
        if (!fits.empty() && (f.neutral_data != fits[0].neutral_data || f.sites_selected != fits[0].sites_selected ||
                              f.sites_neutral != fits[0].sites_neutral))
            throw ToolError("the output " + f.output_path + " and " + fits[0].output_path +
                            " differ in --neutral-data: fits to compare must fit the same data, all with the "
                            "same --neutral-data or all without");
        fits.push_back(std::move(f));
    }
    return fits;
}

// Clamping a negative statistic to 0 gives a p-value of 1. For example, d = 3.84 with df = 1 gives
// about 0.05.
double lrt_p_value(double d, int df) { return gsl_cdf_chisq_Q(std::max(d, 0.0), df); }

// Needs boundary <= df, or nu would go negative; write_comparison caps it. For df = 1, boundary =
// 1 and d = 2.71 the sum is 0.5 * 0 + 0.5 * 0.10 = 0.05, half the plain chi-square value.
double boundary_p_value(double d, int df, int boundary) {
    if (boundary <= 0) return lrt_p_value(d, df);
    // Weights C(b, i) / 2^b of chi-square with df - b + i degrees of freedom.
    double p = 0, weight = std::ldexp(1.0, -boundary);
    for (int i = 0; i <= boundary; i++) {
        const int nu = df - boundary + i;
        // With 0 degrees of freedom the whole mass sits at 0, so the tail is 1 at d <= 0 and 0
        // above. This case is handled here and not passed on to the chi-square function.
        const double tail = nu == 0 ? (d > 0 ? 0.0 : 1.0) : lrt_p_value(d, nu);
        p += weight * tail;
        // Steps from C(b, i) to C(b, i + 1) without factorials: for b = 2 the weights run 0.25,
        // 0.5, 0.25. The multiplication comes first and is in double, so the division does not
        // truncate.
        weight = weight * (boundary - i) / (i + 1);
    }
    return p;
}

namespace {

// The share as a search range: a single value 0 without --misid.
SearchRange misid_range(const MisidOption& m) {
    SearchRange r;
    // Treating an absent option as a share fixed at 0 lets a fit without --misid nest in one that
    // searches the share from 0.
    if (!m.present) return r;
    r.lo = m.lo;
    r.hi = m.searched() ? m.hi : m.lo;
    r.count = m.searched() ? m.steps : 1;
    return r;
}

// A parameter whose space ends at 0: a fraction or share of the mutations.
bool is_fraction(int code, int d) {
    // The wording returned by param_name decides this, so renaming a parameter can change which
    // tests use the boundary mixture.
    const std::string name = param_name(code, d);
    for (const char* word : {"fraction", "share", "weight", "mass"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

// x belongs to the smaller fit, y to the larger. A fixed 0.2 nests in a search over 0 to 0.5 but
// not over 0.3 to 0.5, and two fixed values must be equal. Two searched ranges pass whatever their
// ends.
bool nested_range(const SearchRange& x, const SearchRange& y) {
    if (x.searched() && !y.searched()) return false;
    if (!x.searched() && !y.searched() && x.lo != y.lo) return false;
    if (!x.searched() && y.searched() && !(x.lo >= y.lo && x.lo <= y.hi)) return false;
    return true;
}

// Both zeros are exact tests. If y starts below 0, the fixed value lies inside its range and the
// ordinary chi-square applies.
bool on_boundary(const SearchRange& x, const SearchRange& y) {
    return !x.searched() && y.searched() && x.lo == 0 && y.lo == 0;
}

}  // namespace

bool nested_in(const ComparedFit& small, const ComparedFit& big) {
    const RunSettings &a = small.settings, &b = big.settings;
    // The strict test on k keeps a fit from nesting in itself or in an equally large one, so df is
    // at least 1 for a reported pair. Settings outside the distribution need no test here, as
    // read_compared_fits has already required them to agree.
    if (a.distrib != b.distrib || small.k >= big.k) return false;
    for (int d = 0; d < a.num_dims; d++)
        if (!nested_range(a.p[d], b.p[d])) return false;
    return nested_range(misid_range(small.misid), misid_range(big.misid));
}

int boundary_parameters(const ComparedFit& small, const ComparedFit& big) {
    int count = on_boundary(misid_range(small.misid), misid_range(big.misid)) ? 1 : 0;
    // A parameter such as a location may pass below 0, so fixing it at 0 does not count;
    // is_fraction filters those out.
    for (int d = 0; d < small.settings.num_dims; d++)
        if (is_fraction(small.settings.distrib, d) && on_boundary(small.settings.p[d], big.settings.p[d])) count++;
    return count;
}

// Needs at least one fit, because order[0] and fits[0] are read without a check.
void write_comparison(const std::vector<ComparedFit>& fits, std::ostream& out) {
    const std::size_t n = fits.size();
    std::vector<double> aic(n);
    // For example, k = 3 and a max LL of -100 give 6 + 200 = 206.
    for (std::size_t i = 0; i < n; i++) aic[i] = 2.0 * fits[i].k - 2.0 * fits[i].max_ll;
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The sort moves indices, not fits, so aic and fits stay aligned; fits with equal AIC keep
    // their input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return aic[x] < aic[y]; });
    const double best = aic[order[0]];
    // Akaike weight: exp(-dAIC/2) over its sum; dAIC = 0 for the best fit
    // keeps every term at most 1.
    double total = 0;
    // AICs of 206 and 208 give terms 1 and 0.368, hence weights 0.731 and 0.269. Without
    // subtracting the best, an AIC of 2000 would underflow to 0 and the weights would become 0/0.
    for (std::size_t i = 0; i < n; i++) total += std::exp(-(aic[i] - best) / 2);

    out << "dfescan model comparison\n\n";
    char buf[512];
    std::snprintf(buf, sizeof buf, "  %-3s %-26s %3s %16s %16s %10s %8s   %s\n", "fit", "family", "k", "max LL", "AIC",
                  "dAIC", "weight", "settings");
    out << buf;
    for (std::size_t i : order) {
        // The number printed is the fit's input position counted from 1, not its rank, so the test
        // table below can refer to the same numbers.
        std::snprintf(buf, sizeof buf, "  %-3zu %-26s %3d %16.6f %16.6f %10.6f %8.4f   %s\n", i + 1,
                      family_label(fits[i].settings.distrib).c_str(), fits[i].k, fits[i].max_ll, aic[i],
                      aic[i] - best, std::exp(-(aic[i] - best) / 2) / total, fits[i].settings_path.c_str());
        out << buf;
    }
    if (fits[0].neutral_data)
        out << "\n  k counts theta too: these fits of two spectra (--neutral-data) fit it at every point.";
    out << "\n  k: the searched parameters (ranges with more than one grid value); AIC = 2k - 2 max LL;\n"
           "  dAIC: AIC less the smallest AIC; weight: exp(-dAIC/2) over its sum over the fits.\n"
           "  Note: the fits must be of the same spectra (the same observed and neutral spectrum files);\n"
           "  this tool cannot see the data files and does not check it. max LL omits the data-only\n"
           "  constant of the likelihood (the sum of ln O_j! over the bins for the Poisson form, the log\n"
           "  of the multinomial coefficient for the multinomial form). It depends on the observed counts\n"
           "  alone, so it is the same for every fit of the same data and cancels in dAIC, in the weights\n"
           "  and in the likelihood-ratio statistics; AIC itself is shifted by twice that constant.\n";

    out << "\nLikelihood-ratio tests of nested fits (the same family; the smaller fit fixes, by a range of\n"
           "a single value, parameters that the larger fit searches)\n";
    bool any = false, any_boundary = false;
    for (std::size_t i = 0; i < n; i++)
        for (std::size_t j = 0; j < n; j++) {
            // Both orders of a pair are tried, and nested_in accepts at most one of them.
            if (!nested_in(fits[i], fits[j])) continue;
            if (!any) {
                std::snprintf(buf, sizeof buf, "  %-7s %-7s %3s %14s %12s\n", "smaller", "larger", "df", "2 dLL", "p-value");
                out << buf;
            }
            any = true;
            const int df = fits[j].k - fits[i].k;
            // This can be negative, since each maximum is taken over grid points and a larger
            // fit's grid may not include the smaller fit's best point.
            const double d = 2 * (fits[j].max_ll - fits[i].max_ll);
            // The cap keeps df - boundary from going below 0, as boundary_p_value requires.
            const int boundary = std::min(boundary_parameters(fits[i], fits[j]), df);
            any_boundary |= boundary > 0;
            std::snprintf(buf, sizeof buf, "  %-7zu %-7zu %3d %14.6f %12.4g%s%s\n", i + 1, j + 1, df, d,
                          boundary_p_value(d, df, boundary),
                          d < 0 ? "   (negative: the larger fit's grid misses the smaller fit's best point)" : "",
                          boundary > 0 ? "   (boundary)" : "");
            out << buf;
        }
    if (!any) out << "  none: no two fits are nested\n";
    else
        out << "  df: the difference in k; p-value: the upper tail of chi-square with df degrees of freedom\n"
               "  at 2 dLL (a negative 2 dLL counts as 0). Both maxima are grid maxima, so the test is\n"
               "  approximate, and more so when the fixed value lies at an end of the larger fit's range.\n";
    if (any_boundary)
        out << "  (boundary): the smaller fit fixes at 0 a share that cannot be negative (the misoriented\n"
               "  share, a fraction of the distribution) and the larger fit searches it from 0: the value\n"
               "  lies on the boundary, so 2 dLL follows the 50:50 mixture of chi-square with df - 1 and df\n"
               "  degrees of freedom (chi-square with 0 degrees of freedom is 0), and the p-value is that\n"
               "  mixture's upper tail; with b such parameters, the binomial mixture of df - b .. df.\n";
}

}  // namespace dfetools
