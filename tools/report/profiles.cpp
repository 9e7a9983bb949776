/*
 * Turns the log of a likelihood search into one profile and approximate interval per searched
 * parameter, and prints them as text or as a table. The rows read by read_surface() go into a
 * Surface, which check_surface_matches() can compare with the run's output and profiles() reduces
 * column by column; the two writers only format the resulting Profile list. Column positions link
 * the steps: the reader puts the six demographic columns first, and profiles() depends on that
 * when it names the distribution parameters. The same settings must therefore be given to both.
 * Unusable input ends in a ToolError.
 */
#include "profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>

#include "tool_error.h"

namespace dfetools {

namespace {

// Keeps empty fields, so a line with n tabs always yields n + 1 entries and an empty line yields
// one empty entry. The field count checks in read_surface() rely on this.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0, tab;
    while ((tab = line.find('\t', start)) != std::string::npos) {
        f.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    f.push_back(line.substr(start));
    return f;
}

// The whole field as a number ("inf", "-inf" and "nan" included).
bool parse_number(const std::string& text, double* v) {
    // strtod consumes nothing from an empty text and leaves end on the terminator, so without this
    // test an empty field would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// The order is that of the file's header, and the count matters too: p0 lands at column index 6,
// the offset profiles() uses.
const char* const kDemography[] = {"OMEGA", "TAU", "OMEGA_B", "TAU_B", "OMEGA_B2", "TAU_B2"};

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace

Surface read_surface(const std::string& path, const RunSettings& settings) {
    const std::string bootstrap = " is the surface of a bootstrap (run type 3): its rows are fits to resamples, "
                                  "not to the data; the bootstrap table is the interval there";
    if (settings.run_type == 3) throw ToolError(path + bootstrap);
    const int num_dims = settings.num_dims;
    std::ifstream in(path);
    if (!in) throw ToolError("cannot open surface file " + path);
    Surface s;
    for (const char* name : kDemography) s.columns.push_back(name);
    for (int d = 0; d < num_dims; d++) s.columns.push_back("p" + std::to_string(d));
    std::string header = "resample\tphase";
    for (const auto& c : s.columns) header += "\t" + c;

    // After the distribution parameters come the further values the run's
    // options add, then LL: a searched misoriented share ("misid", one more
    // parameter of the grid) and the fitted theta of --neutral-data
    // ("theta", a value of the point, not a grid parameter, so it has no
    // profile here).
    std::string line;
    // Only a prefix is compared here. A file with more distribution parameters than the settings
    // passes this test, but its extra "p" column is then left over in the tail and fails the
    // position check below.
    bool ok_header = std::getline(in, line) && line.compare(0, header.size(), header) == 0;
    std::vector<std::string> tail;
    if (ok_header) tail = split_tabs(line.substr(header.size()));
    // tail[0] is the empty text before the first tab.
    ok_header = ok_header && tail.size() >= 2 && tail[0].empty() && tail.back() == "LL";
    // Walks over the optional columns in their fixed order and must end exactly on LL. For the
    // tail "", "misid", "theta", "LL" it moves from 1 to 3, which is tail.size() - 1; an unknown
    // or misplaced column stops it earlier.
    std::size_t at = 1;
    if (ok_header && tail[at] == "misid") {
        s.columns.push_back("misid");
        at++;
    }
    const bool theta = ok_header && tail[at] == "theta";
    if (theta) at++;
    if (!ok_header || at != tail.size() - 1)
        throw ToolError(path + " is not a surface file for the " + std::to_string(num_dims) +
                        " distribution parameters of the settings (its first line must be the header " +
                        "that dfescan --surface writes)");
    // The three extra fields are resample, phase and LL. With two distribution parameters, misid
    // and theta there are 9 columns and 13 fields: f[2] to f[10] are the grid values, f[11] is
    // theta, which is not parsed, and f[12] is LL.
    const std::size_t fields = s.columns.size() + 3 + (theta ? 1 : 0);
    int line_no = 1;
    while (std::getline(in, line)) {
        line_no++;
        const auto f = split_tabs(line);
        std::vector<double> row(s.columns.size());
        double ll = 0, resample = 0;
        // The size test comes first because the other tests index into f. LL itself may be NaN or
        // infinite; later steps deal with that. A NaN grid value must not get through, since it
        // would become a key of the ordered map in profiles() and break its ordering.
        bool ok = f.size() == fields && parse_number(f[0], &resample) && !f[1].empty() &&
                  parse_number(f[fields - 1], &ll);
        // Grid values are never NaN: a NaN ends the search's loop.
        for (std::size_t c = 0; ok && c < row.size(); c++)
            ok = parse_number(f[c + 2], &row[c]) && !std::isnan(row[c]);
        if (!ok) throw ToolError(path + ", line " + std::to_string(line_no) + ": not a surface row");
        // Catches a bootstrap surface even when the settings given with it name another run type.
        if (resample != 0) throw ToolError(path + bootstrap);
        // Profiles and the check against the output's max LL are those of
        // the grid; the rows of the search between grid points (phase
        // "refine") lie off the grid.
        if (f[1] != "grid") continue;
        // values and ll grow together, so index r means the same row in both.
        s.values.push_back(std::move(row));
        s.ll.push_back(ll);
    }
    if (s.ll.empty()) throw ToolError(path + " holds no rows: no search ran");
    return s;
}

double highest_ll(const Surface& s) {
    double top = -HUGE_VAL;
    for (double ll : s.ll)
        if (std::isfinite(ll)) top = std::max(top, ll);
    return top;
}

// Compares with the last fit of the output. It passes silently when that fit has no max LL, or
// when no surface row has a finite LL.
void check_surface_matches(const Surface& s, const RunOutput& o, const std::string& path) {
    if (o.fits.empty() || !o.fits.back().has_max_ll) return;
    const double top = highest_ll(s), max_ll = o.fits.back().max_ll;
    // Six decimals are printed: the two agree to within their rounding.
    if (std::isfinite(top) && !(std::fabs(top - max_ll) <= 1e-6 + 1e-12 * std::fabs(max_ll))) {
        // The condition is written as a negated <= so that a NaN max LL counts as a mismatch. For
        // a max LL of -12345 the tolerance is about 1.012e-6.
        char buf[128];
        std::snprintf(buf, sizeof buf, "its highest LL is %.6f, the output's max LL %.6f", top, max_ll);
        throw ToolError(path + " is not the surface of this run: " + buf);
    }
}

// The cut is measured from one maximum shared by all columns. The row that reaches it contributes
// a value to each column, so every profile has at least one point inside and low and high are
// always set.
std::vector<Profile> profiles(const Surface& s, const RunSettings& settings) {
    const double top = highest_ll(s);
    if (!std::isfinite(top)) throw ToolError("no row of the surface has a finite LL");

    std::vector<Profile> out;
    for (std::size_t c = 0; c < s.columns.size(); c++) {
        // Highest LL at each grid value; a NaN never counts.
        std::map<double, double> best;
        for (std::size_t r = 0; r < s.ll.size(); r++) {
            // A new grid value starts as NaN, and !(ll <= NaN) is true, so the first real number
            // replaces it. LLs of -105, NaN and -103 leave -103. A value whose rows are all NaN
            // stays in the profile as a NaN point.
            auto it = best.emplace(s.values[r][c], std::nan("")).first;
            const double ll = s.ll[r];
            if (!std::isnan(ll) && !(ll <= it->second)) it->second = ll;
        }
        if (best.size() < 2) continue;  // not searched

        Profile p;
        p.name = s.columns[c];
        // The upper bound keeps misid, which follows the distribution parameters, from being given
        // a parameter name. write_profiles_text() also tests for the bare name "misid".
        if (c >= 6 && c < 6 + static_cast<std::size_t>(settings.num_dims))
            p.name += std::string(" ") + param_name(settings.distrib, static_cast<int>(c - 6));
        p.max_ll = top;
        bool any_inside = false, outside_since = false;
        for (const auto& [value, ll] : best) {
            // With a maximum of -100 the cut is at -101.92: -101.5 is inside and -102 is outside.
            // A NaN compares false and so is outside.
            ProfilePoint pt{value, ll, ll >= top - kProfileCut};
            if (pt.inside) {
                if (!any_inside) p.low = value;
                // A gap needs inside, outside, inside in that order. For LLs -105, -101, -103,
                // -100, -104 at values 1 to 5, the interval is [2, 4] and the gap is set at 4; the
                // outside values 1 and 5 do not set it.
                p.gap |= any_inside && outside_since;
                p.high = value;
                any_inside = true;
                outside_since = false;
            } else {
                outside_since = true;
            }
            p.points.push_back(pt);
        }
        // The map yields ascending values, so front and back are the ends of the range, and the
        // skip above guarantees at least two points.
        p.at_lower = p.points.front().inside;
        p.at_upper = p.points.back().inside;
        p.flat = std::all_of(p.points.begin(), p.points.end(), [](const ProfilePoint& q) { return q.inside; });
        out.push_back(std::move(p));
    }
    return out;
}

void write_profiles_text(const std::vector<Profile>& ps, const std::string& surface_path, std::ostream& out) {
    out << "\nProfile likelihood (surface " << surface_path << ")\n";
    out << "  At each grid value of a searched parameter, the highest LL over all the other parameters.\n"
           "  The approximate 95% interval holds the grid values whose profile lies within 1.92 of the\n"
           "  maximum (the likelihood-ratio rule: 1.92 is half the 95% point of chi-square with 1 degree\n"
           "  of freedom). It is only as fine as the grid: an interval of one grid value says only that\n"
           "  the true interval ends before the neighbouring grid values.\n";
    if (ps.empty()) out << "  No parameter was searched (every range is a single value).\n";
    for (const auto& p : ps) {
        out << "\n  " << p.name << ": 95% interval [" << num(p.low) << ", " << num(p.high) << "]\n";
        char buf[160];
        std::snprintf(buf, sizeof buf, "    %14s %16s %12s\n", "value", "profile LL", "below max");
        out << buf;
        for (const auto& pt : p.points) {
            std::snprintf(buf, sizeof buf, "    %14.6g %16.6f %12.6f%s\n", pt.value, pt.ll, p.max_ll - pt.ll,
                          pt.inside ? "   in the interval" : "");
            out << buf;
        }
        if (p.flat) {
            out << "  WARNING: the profile of " << p.name << " is flat within 1.92 over the whole searched "
                << "range: the data do not identify " << p.name << ".\n";
            // A flat profile also has at_lower and at_upper set, so going on would add both advice
            // lines to widen the range.
            continue;
        }
        // A share of 0 cannot be lowered, so this end gets a note instead of the advice to widen
        // the range. The upper end is still tested separately.
        if (p.at_lower && p.name == "misid" && p.points.front().value == 0)
            out << "  Note: the interval of misid reaches 0, the smallest share: the data do not tell the "
                   "misorientation apart from none.\n";
        else if (p.at_lower)
            out << "  WARNING: the interval of " << p.name << " reaches the lower end of the searched range ("
                << num(p.points.front().value) << "): widen the range.\n";
        if (p.at_upper)
            out << "  WARNING: the interval of " << p.name << " reaches the upper end of the searched range ("
                << num(p.points.back().value) << "): widen the range.\n";
        if (p.gap)
            out << "  Note: the profile of " << p.name << " drops below the cut inside the interval (more than "
                << "one peak); the interval spans them all.\n";
    }
}

// Writes one row per grid point and repeats the parameter's low and high on each, so a row can be
// read on its own.
void write_profiles_tsv(const std::vector<Profile>& ps, std::ostream& out) {
    out << "# Profiles: profile_LL is the highest LL at the grid value; in_interval is 1 where it lies within "
           "1.92 of the maximum; low and high are the interval's ends.\n";
    out << "section\tparameter\tgrid_value\tprofile_LL\tbelow_max\tin_interval\tlow\thigh\n";
    char buf[64];
    // Returns a copy because the next call overwrites the shared buffer. Ten significant digits
    // are kept here, against six for the grid values in the text section.
    auto g = [&](double v) {
        std::snprintf(buf, sizeof buf, "%.10g", v);
        return std::string(buf);
    };
    for (const auto& p : ps)
        for (const auto& pt : p.points)
            out << "profile\t" << p.name << '\t' << g(pt.value) << '\t' << g(pt.ll) << '\t' << g(p.max_ll - pt.ll)
                << '\t' << (pt.inside ? 1 : 0) << '\t' << g(p.low) << '\t' << g(p.high) << '\n';
}

}  // namespace dfetools
