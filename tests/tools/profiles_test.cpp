// Profiles from a surface file: the profile and interval rules on a
// hand-made surface, the report and table sections, and every refusal.
#include "profiles.h"

#include <gtest/gtest.h>

#include <sstream>

#include <cmath>
#include <limits>

#include "tool_error.h"
#include "tool_run.h"

namespace dfetools {
namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// A grid over OMEGA {0.5, 1}, p0 {0.1, 0.2, 0.3, 0.4} and p1 {-10, -5}
// (distrib 2), with LL = 100 + f(OMEGA) + g(p0) + h(p1):
//   f = {0, -3}, g = {-5, 0, -1.5, -10}, h = {0, -1}.
// The profile of one parameter is 100 plus its own term (the others at their
// best, 0), so with the cut 1.92 below the maximum 100:
//   OMEGA  100, 97              -> [0.5, 0.5], at the lower end
//   p0     95, 100, 98.5, 90    -> [0.2, 0.3], inside the range
//   p1     100, 99              -> flat: both values within 1.92
// Two rows that are not the best at their values carry -inf and NaN, which
// must change nothing.
Surface hand_made_surface() {
    Surface s;
    s.columns = {"OMEGA", "TAU", "OMEGA_B", "TAU_B", "OMEGA_B2", "TAU_B2", "p0", "p1"};
    const double omega[] = {0.5, 1}, f[] = {0, -3};
    const double p0[] = {0.1, 0.2, 0.3, 0.4}, g[] = {-5, 0, -1.5, -10};
    const double p1[] = {-10, -5}, h[] = {0, -1};
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 4; b++)
            for (int c = 0; c < 2; c++) {
                s.values.push_back({omega[a], 0, 1, 0, 1, 0, p0[b], p1[c]});
                double ll = 100 + f[a] + g[b] + h[c];
                if (a == 1 && b == 0 && c == 1) ll = -kInf;
                if (a == 1 && b == 3 && c == 1) ll = kNaN;
                s.ll.push_back(ll);
            }
    return s;
}

RunSettings distrib2() {
    RunSettings s;
    s.distrib = 2;
    s.num_dims = 2;
    return s;
}

TEST(Profiles, HandMadeSurface) {
    const auto ps = profiles(hand_made_surface(), distrib2());
    ASSERT_EQ(ps.size(), 3u);  // TAU and the other single-value columns are not searched
    struct Expect {
        const char* name;
        std::vector<double> values, ll;
        double low, high;
        bool flat, at_lower, at_upper;
    };
    const Expect want[] = {
        {"OMEGA", {0.5, 1}, {100, 97}, 0.5, 0.5, false, true, false},
        {"p0 neutral fraction", {0.1, 0.2, 0.3, 0.4}, {95, 100, 98.5, 90}, 0.2, 0.3, false, false, false},
        {"p1 location", {-10, -5}, {100, 99}, -10, -5, true, true, true},
    };
    for (std::size_t i = 0; i < 3; i++) {
        const Profile& p = ps[i];
        const Expect& w = want[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(p.name, w.name);
        ASSERT_EQ(p.points.size(), w.values.size());
        for (std::size_t k = 0; k < w.values.size(); k++) {
            EXPECT_EQ(p.points[k].value, w.values[k]);
            EXPECT_EQ(p.points[k].ll, w.ll[k]);
        }
        EXPECT_EQ(p.max_ll, 100);
        EXPECT_EQ(p.low, w.low);
        EXPECT_EQ(p.high, w.high);
        EXPECT_EQ(p.flat, w.flat);
        EXPECT_EQ(p.at_lower, w.at_lower);
        EXPECT_EQ(p.at_upper, w.at_upper);
        EXPECT_FALSE(p.gap);
    }
}

TEST(Profiles, CutAndTwoPeaks) {
    // One searched column: 100, 98.08 (exactly 1.92 below: inside), 97 and
    // 99 (inside again after a value outside: two peaks), and a value whose
    // only row is NaN (never inside).
    Surface s;
    s.columns = {"OMEGA"};
    const double v[] = {1, 2, 3, 4, 5}, ll[] = {100, 98.08, 97, 99, kNaN};
    for (int k = 0; k < 5; k++) {
        s.values.push_back({v[k]});
        s.ll.push_back(ll[k]);
    }
    const auto ps = profiles(s, distrib2());
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_TRUE(ps[0].points[1].inside) << "100 - 1.92 = " << 100 - kProfileCut;
    EXPECT_FALSE(ps[0].points[2].inside);
    EXPECT_FALSE(ps[0].points[4].inside);
    EXPECT_TRUE(std::isnan(ps[0].points[4].ll));
    EXPECT_EQ(ps[0].low, 1);
    EXPECT_EQ(ps[0].high, 4);
    EXPECT_TRUE(ps[0].gap);
    EXPECT_TRUE(ps[0].at_lower);
    EXPECT_FALSE(ps[0].at_upper);

    s.ll.assign(5, kNaN);
    EXPECT_THROW(profiles(s, distrib2()), ToolError);
}

// The surface file as dfescan writes it, for the settings below.
std::string surface_text(const Surface& s) {
    std::string t = "resample\tphase\tOMEGA\tTAU\tOMEGA_B\tTAU_B\tOMEGA_B2\tTAU_B2\tp0\tp1\tLL\n";
    char buf[64];
    for (std::size_t r = 0; r < s.ll.size(); r++) {
        t += "0\tgrid";
        for (double v : s.values[r]) {
            std::snprintf(buf, sizeof buf, "\t%.17g", v);
            t += buf;
        }
        std::snprintf(buf, sizeof buf, "\t%.17g\n", s.ll[r]);
        t += buf;
    }
    return t;
}

class ProfileReport : public test::ScratchTest {
protected:
    const std::string settings =
        "fixed = 1\npoisson = 1\nsamplesize = 4\nNe = 100\nTHETA = 10\ntdiv = 5\nnum_epochs = 2\n"
        "TAU = 0 0 1\nOMEGA = 0.5 1 1\ndistrib = 2\nP 0.1 0.4 3\nP -10 -5 1\nread_in_snps = 1\n"
        "run_type = 1\ninput_grids = 0\noutput_grids = 0\nnum_iters = 1\n";
    const std::string output =
        "samplesize=4,Ne=100.000000,THETA=10.000000,TAU=0.000000,tdiv=5.000000,OMEGA=0.500000\n"
        "OMEGA = 0.500000\tTAU = 0.000000\n0.500000 0.000000 2.000000e-01\t-1.000000e+01\t\n"
        "expected sfs[1]=4.000000\nexpected sfs[2]=2.000000\nexpected sfs[3]=2.000000\n"
        "expected sfs[4]=8.000000\nmax LL=100.000000\n";

    test::ToolResult report(const std::string& settings_text, const std::string& output_text,
                            const std::string& surface) {
        test::write_text(dir / "settings.txt", settings_text);
        test::write_text(dir / "out.txt", output_text);
        test::write_text(dir / "surf.tsv", surface);
        return run(DFESCAN_REPORT_BINARY, (dir / "settings.txt").string() + " " + (dir / "out.txt").string() +
                                               " --surface " + (dir / "surf.tsv").string() + " --tsv " +
                                               (dir / "r.tsv").string());
    }
};

TEST_F(ProfileReport, SectionsOfTheReportAndTheTable) {
    const auto r = report(settings, output, surface_text(hand_made_surface()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  p0 neutral fraction: 95% interval [0.2, 0.3]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  OMEGA: 95% interval [0.5, 0.5]\n"), std::string::npos);
    EXPECT_NE(r.out.find("WARNING: the interval of OMEGA reaches the lower end of the searched range (0.5): "
                         "widen the range."),
              std::string::npos);
    EXPECT_NE(r.out.find("WARNING: the profile of p1 location is flat within 1.92 over the whole searched range: "
                         "the data do not identify p1 location."),
              std::string::npos);
    EXPECT_EQ(r.out.find("reaches the upper end"), std::string::npos);  // flat says it instead
    EXPECT_EQ(r.out.find("interval of p0"), std::string::npos);          // p0: no warning

    const std::string tsv = test::read_text(dir / "r.tsv");
    const auto section = tsv.find("section\tparameter\tgrid_value\tprofile_LL\tbelow_max\tin_interval\tlow\thigh\n");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(tsv.find("profile\tp0 neutral fraction\t0.1\t95\t5\t0\t0.2\t0.3\n"
                       "profile\tp0 neutral fraction\t0.2\t100\t0\t1\t0.2\t0.3\n"
                       "profile\tp0 neutral fraction\t0.3\t98.5\t1.5\t1\t0.2\t0.3\n"
                       "profile\tp0 neutral fraction\t0.4\t90\t10\t0\t0.2\t0.3\n",
                       section),
              std::string::npos)
        << tsv;
    EXPECT_LT(tsv.find("section\titem\tvalue"), section);  // the report's own table comes first
}

// The rows of the search between grid points (--refine) lie off the grid and
// above its maximum: the profiles and the check against max LL leave them out.
TEST_F(ProfileReport, RefineRowsAreLeftOut) {
    const std::string refine = "0\trefine\t0.5\t0\t1\t0\t1\t0\t0.25\t-9.5\t100.5\n"
                               "0\trefine\t0.5\t0\t1\t0\t1\t0\t0.35\t-9.5\t99\n";
    const auto r = report(settings, output, surface_text(hand_made_surface()) + refine);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  p0 neutral fraction: 95% interval [0.2, 0.3]\n"), std::string::npos) << r.out;
    EXPECT_EQ(test::read_text(dir / "r.tsv").find("0.25"), std::string::npos);
}

// A searched misoriented share is one more column of the grid, before LL,
// with a profile of its own: 99, 100, 97 at 0, 0.05, 0.1 gives [0, 0.05],
// which reaches 0, the smallest share (not a range to widen).
TEST_F(ProfileReport, MisorientedShareColumn) {
    const std::string head = "resample\tphase\tOMEGA\tTAU\tOMEGA_B\tTAU_B\tOMEGA_B2\tTAU_B2\tp0\tp1\tmisid\tLL\n";
    const std::string rows = "0\tgrid\t0.5\t0\t1\t0\t1\t0\t0.2\t-10\t0\t99\n"
                             "0\tgrid\t0.5\t0\t1\t0\t1\t0\t0.2\t-10\t0.050000000000000003\t100\n"
                             "0\tgrid\t0.5\t0\t1\t0\t1\t0\t0.2\t-10\t0.10000000000000001\t97\n";
    std::string out = output;
    out.insert(out.find('\n') + 1, "options = --surface surf.tsv --misid 0 0.10000000000000001 2\n");
    out.replace(out.find("-1.000000e+01\t\n"), 15, "-1.000000e+01\t5.000000e-02\t\n");
    const auto r = report(settings, out, head + rows);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  misid: 95% interval [0, 0.05]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Note: the interval of misid reaches 0, the smallest share"), std::string::npos);
    EXPECT_EQ(r.out.find("interval of misid reaches the lower end"), std::string::npos);
    EXPECT_NE(test::read_text(dir / "r.tsv").find("profile\tmisid\t0.1\t97\t3\t0\t0\t0.05\n"), std::string::npos);

    // With two observed spectra theta follows the share: a value of the
    // point, with no profile.
    std::string both = head, both_rows;
    both.replace(both.find("misid\tLL"), 8, "misid\ttheta\tLL");
    for (const auto& row : {std::string("0\t99"), std::string("0.050000000000000003\t100"),
                            std::string("0.10000000000000001\t97")})
        both_rows += "0\tgrid\t0.5\t0\t1\t0\t1\t0\t0.2\t-10\t" + row.substr(0, row.find('\t')) + "\t583.5" +
                     row.substr(row.find('\t')) + "\n";
    const auto r2 = report(settings, out, both + both_rows);
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_NE(r2.out.find("  misid: 95% interval [0, 0.05]\n"), std::string::npos) << r2.out;
    EXPECT_EQ(r2.out.find("theta: 95%"), std::string::npos);

    // A column after the parameters that no option writes.
    std::string other = head;
    other.replace(other.find("misid"), 5, "other");
    const auto bad = report(settings, out, other + rows);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("is not a surface file for the 2 distribution parameters"), std::string::npos) << bad.err;
}

TEST_F(ProfileReport, Refusals) {
    const std::string good = surface_text(hand_made_surface());
    const std::string header = good.substr(0, good.find('\n') + 1);
    std::string bootstrap_settings = settings;
    bootstrap_settings.replace(bootstrap_settings.find("run_type = 1"), 12, "run_type = 3");
    std::string other_max = output;
    other_max.replace(other_max.find("max LL=100.000000"), 17, "max LL=99.000000");
    struct Case {
        const char* what;
        std::string settings, output, surface, message;
    };
    const Case cases[] = {
        {"run type 3 settings", bootstrap_settings, output, good,
         "surf.tsv is the surface of a bootstrap (run type 3): its rows are fits to resamples, not to the "
         "data; the bootstrap table is the interval there"},
        {"rows of resamples", settings, output, header + "2\tgrid\t1\t0\t1\t0\t1\t0\t0.1\t-10\t-4\n",
         "surface of a bootstrap (run type 3)"},
        {"another distribution's header", settings, output,
         "resample\tphase\tOMEGA\tTAU\tOMEGA_B\tTAU_B\tOMEGA_B2\tTAU_B2\tp0\tLL\n",
         "is not a surface file for the 2 distribution parameters"},
        {"a short row", settings, output, header + "0\tgrid\t1\t0\t1\n", "line 2: not a surface row"},
        {"a word for a number", settings, output, header + "0\tgrid\t1\t0\t1\t0\t1\t0\tx\t-10\t-4\n",
         "line 2: not a surface row"},
        {"no rows", settings, output, header, "holds no rows: no search ran"},
        {"no finite LL", settings, output, header + "0\tgrid\t1\t0\t1\t0\t1\t0\t0.1\t-10\tnan\n",
         "no row of the surface has a finite LL"},
        {"of another run", settings, other_max, good,
         "is not the surface of this run: its highest LL is 100.000000, the output's max LL 99.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "r.tsv");
        const auto r = report(c.settings, c.output, c.surface);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("dfescan-report: error: " ), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "r.tsv"));
    }
    const auto r = run(DFESCAN_REPORT_BINARY, (dir / "settings.txt").string() + " " + (dir / "out.txt").string() +
                                                  " --surface " + (dir / "missing.tsv").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open surface file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dfetools

namespace dfetools {
namespace {

// A fit of two spectra writes its theta before LL: the surface reads as
// without it, theta being no grid parameter.
TEST_F(ProfileReport, ThetaColumnOfTwoSpectra) {
    const std::string plain = surface_text(hand_made_surface());
    std::string with_theta;
    std::istringstream in(plain);
    for (std::string line; std::getline(in, line);) {
        const auto last = line.rfind('\t');
        with_theta += line.substr(0, last) + (with_theta.empty() ? "\ttheta" : "\t123.5") + line.substr(last) + "\n";
    }
    const auto a = report(settings, output, plain);
    ASSERT_EQ(a.status, 0) << a.err;
    const std::string plain_tsv = test::read_text(dir / "r.tsv");
    const auto b = report(settings, output, with_theta);
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(test::read_text(dir / "r.tsv"), plain_tsv);
}

}  // namespace
}  // namespace dfetools
