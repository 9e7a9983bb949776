// dfescan-report: the distribution shares against closed forms, the
// residual and interval rules, and whole reports of small output files.
#include "report.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "likelihood_scale.h"
#include "multinomial_theta.h"
#include "numeric/errors.h"
#include "range_ends.h"
#include "tool_run.h"

namespace dfetools {
namespace {

// The search's last value: v = lo, then v += (hi - lo) / count while
// v + w <= hi. Expected values from the same loop in Python:
//   v = lo; w = (hi - lo) / c
//   while v + w <= hi: v += w
TEST(RangeEnds, LastVisitedValue) {
    struct Case {
        double lo, hi, count, last;
        bool dropped;
    };
    const Case cases[] = {
        {0.2, 0.8, 3, 0.6000000000000001, true},   // 0.6000000000000001 + 0.2 > 0.8
        {0.1, 0.9, 4, 0.8999999999999999, false},  // within rounding of the end: visited in effect
        {0, 1, 2, 1, false},
        {0, 1, 2.5, 0.8, true},  // a count that is not whole
        {1, 1, 5, 1, false},     // a single value
        {0, 1, 0, 0, false},     // an infinite width: lo alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lo);
        RunSettings s;
        s.num_dims = 1;
        s.distrib = 1;
        s.p[0] = {c.lo, c.hi, c.count};
        EXPECT_EQ(last_visited(s.p[0]), c.last);
        const auto ends = dropped_upper_ends(s);
        ASSERT_EQ(ends.size(), c.dropped ? 1u : 0u);
        if (c.dropped) {
            EXPECT_EQ(ends[0].visited, c.last);
        }
    }
}

// max LL against the whole log-likelihood, counts of the likelihood bins
// O = 5 2 1 9 (fixed 1), 5 2 1 (fixed 0), 6 2 (fixed 3, n = 4).
TEST(LikelihoodScale, ConventionalLogLikelihood) {
    const std::vector<double> observed = {0, 5, 2, 1, 9};
    const double ln = std::log(120.0 * 2 * 1 * 362880);  // ln(5! 2! 1! 9!)
    struct Case {
        int fixed, poisson;
        double expected;
    };
    const Case cases[] = {
        {1, 1, -12.5 - ln},
        {0, 1, -12.5 - std::log(240.0)},
        {3, 1, -12.5 - std::log(720.0 * 2)},
        // Multinomial: - N ln N + ln N!, N = 17 (lgamma(18) = ln 17!).
        {1, 0, -12.5 - 17 * std::log(17.0) + std::log(355687428096000.0) - ln},
        {3, 0, -12.5 - 8 * std::log(8.0) + std::log(40320.0) - std::log(1440.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixed * 10 + c.poisson);
        RunSettings s;
        s.samplesize = 4;
        s.fixed = c.fixed;
        s.poisson = c.poisson;
        EXPECT_NEAR(conventional_ll(s, -12.5, observed), c.expected, 1e-12 * std::fabs(c.expected));
    }
}

// The program's settings at the fit: each range becomes its grid value
// nearest to the printed best value (0.1 + 0.2 = 0.30000000000000004,
// 0.2 + 0.2 + 0.2 = 0.60000000000000009), the run a report without data.
TEST(MultinomialTheta, SettingsAtTheFit) {
    const std::string text = "fixed = 0\npoisson = 0\nsamplesize = 4\nNe = 100\nTHETA = 10\ntdiv = 5\n"
                             "num_epochs = 2\nTAU = 0.2 0.8 3\nOMEGA = 0.25 1 3\ndistrib = 2\nP 0.1 0.9 4\n"
                             "P -10 -10 1\nI 1 -1 0\nread_in_snps = 1\nrun_type = 3\ninput_grids = 1\n"
                             "output_grids = 1\nnum_iters = 4\n";
    RunSettings s;
    s.num_epochs = 2;
    s.demography[0] = {0.2, 0.8, 3};
    s.demography[1] = {0.25, 1, 3};
    s.num_dims = 2;
    s.p[0] = {0.1, 0.9, 4};
    s.p[1] = {-10, -10, 1};
    FitRecord fit;
    fit.TAU = 0.6;
    fit.OMEGA = 0.5;
    fit.params = {0.3, -10};
    EXPECT_EQ(settings_at_fit(text, s, fit),
              "fixed = 0\npoisson = 0\nsamplesize = 4\nNe = 100\nTHETA = 10\ntdiv = 5\nnum_epochs = 2\n"
              "TAU = 0.60000000000000009 0.60000000000000009 1\nOMEGA = 0.5 0.5 1\ndistrib = 2\n"
              "P 0.30000000000000004 0.30000000000000004 1\nP -10 -10 1\nI 1 -1 0\nread_in_snps = 0\n"
              "run_type = 1\ninput_grids = 0\noutput_grids = 0\nnum_iters = 4\n");
}

TEST(DfeShares, MatchClosedForms) {
    using std::exp;
    auto gammaP = [](double x, double shape, double scale) { return gsl_cdf_gamma_P(x, shape, scale); };
    auto Phi = [](double z) { return gsl_cdf_ugaussian_P(z); };
    struct Case {
        const char* what;
        int code;
        double p[5];
        // Shares of |γ| in [0,1), [1,10), [10,100), [100,inf) for γ <= 0,
        // then beneficial and outside.
        double expected[6];
    };
    const Case cases[] = {
        {"0 all neutral", 0, {}, {1, 0, 0, 0, 0, 0}},
        {"2 two masses", 2, {0.3, -10}, {0.3, 0, 0.7, 0, 0, 0}},
        {"3 three masses", 3, {0.2, 0.3, -50, 5}, {0.2, 0, 0.3, 0, 0.5, 0}},
        {"4 degenerate normal", 4, {-3, 0}, {0, 1, 0, 0, 0, 0}},
        // Normal with mean -5, sd 3: P(a < -γ < b) = Φ((b-5)/3)... written on γ.
        {"4 normal", 4, {-5, 3},
         {Phi(5.0 / 3) - Phi(4.0 / 3), Phi(4.0 / 3) - Phi(-5.0 / 3), Phi(-5.0 / 3) - Phi(-95.0 / 3),
          Phi(-95.0 / 3), 1 - Phi(5.0 / 3), 0}},
        {"5 normal class and an outside class", 5, {-20, 2, 0.6},
         {0, 0.6 * Phi(-5), 0.6 * (Phi(5) - Phi(-40)), 0.6 * Phi(-40), 0, 0.4}},
        // Gamma on -γ, shape 0.3 (a singular density at 0), scale 10.
        {"6 gamma", 6, {0.3, 10},
         {gammaP(1, 0.3, 10), gammaP(10, 0.3, 10) - gammaP(1, 0.3, 10),
          gammaP(100, 0.3, 10) - gammaP(10, 0.3, 10), 1 - gammaP(100, 0.3, 10), 0, 0}},
        {"7 two-sided gamma", 7, {0.5, 20, 0.1},
         {0.9 * gammaP(1, 0.5, 20), 0.9 * (gammaP(10, 0.5, 20) - gammaP(1, 0.5, 20)),
          0.9 * (gammaP(100, 0.5, 20) - gammaP(10, 0.5, 20)), 0.9 * (1 - gammaP(100, 0.5, 20)), 0.1, 0}},
        // Lognormal of -γ: P(-γ < x) = Φ((ln x - mu) / sigma).
        {"9 lognormal", 9, {1, 0.8},
         {Phi(-1 / 0.8), Phi((std::log(10) - 1) / 0.8) - Phi(-1 / 0.8),
          Phi((std::log(100) - 1) / 0.8) - Phi((std::log(10) - 1) / 0.8), 1 - Phi((std::log(100) - 1) / 0.8), 0, 0}},
        // Shifted lognormal: -γ = 2 + Y.
        {"10 shifted lognormal", 10, {1, 0.5, 2},
         {0, Phi((std::log(8) - 1) / 0.5), Phi((std::log(98) - 1) / 0.5) - Phi((std::log(8) - 1) / 0.5),
          1 - Phi((std::log(98) - 1) / 0.5), 0, 0}},
        // Exponential class of mass 0.7 with rate 0.05, neutral mass 0.2, 0.1 outside.
        {"12 exponential and a neutral mass", 12, {0.05, 0.2, 0.1},
         {0.2 + 0.7 * (1 - exp(-0.05)), 0.7 * (exp(-0.05) - exp(-0.5)), 0.7 * (exp(-0.5) - exp(-5)),
          0.7 * exp(-5), 0, 0.1}},
        {"13 fixed masses and a triangle", 13, {0.1, 0.2, 0.3, 4}, {0, 0.3, 0.2, 0.1, 0.4, 0}},
        {"13 with p3 = 0", 13, {0.1, 0.2, 0.3, 0}, {0.4, 0.3, 0.2, 0.1, 0, 0}},
        {"14 normal class and a point mass at +p3", 14, {-30, 5, 0.8, 2},
         {0.8 * Phi(-29.0 / 5), 0.8 * (Phi(-20.0 / 5) - Phi(-29.0 / 5)), 0.8 * (Phi(70.0 / 5) - Phi(-20.0 / 5)),
          0.8 * (1 - Phi(70.0 / 5)), 0.2 + 0.8 * (1 - Phi(6)), 0}},
        {"16 neutral mass alone", 16, {0.7}, {0.7, 0, 0, 0, 0, 0.3}},
        {"22 two-sided exponential", 22, {0.1, 0.2, 0.1},
         {0.7 * (1 - exp(-0.1)), 0.7 * (exp(-0.1) - exp(-1)), 0.7 * (exp(-1) - exp(-10)), 0.7 * exp(-10), 0.1, 0.2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DfeShares s = dfe_shares(c.code, c.p, default_edges());
        ASSERT_EQ(s.deleterious.size(), 4u);
        // Quadrature to about 1e-9 relative; the closed forms are exact.
        for (int i = 0; i < 4; i++) EXPECT_NEAR(s.deleterious[i], c.expected[i], 1e-7) << "bin " << i;
        EXPECT_NEAR(s.beneficial, c.expected[4], 1e-7);
        EXPECT_NEAR(s.outside, c.expected[5], 1e-12);
        EXPECT_NEAR(s.unresolved, 0, 1e-7);
    }
}

TEST(DfeShares, RefusedParametersThrow) {
    const double p[5] = {0.6, 0.5, -1, -2, 0};  // code 3: p0 + p1 > 1
    EXPECT_THROW(dfe_shares(3, p, default_edges()), dfe::FatalError);
}

TEST(ReportRules, AnscombeResidual) {
    struct Case {
        double o, e, r;  // r = 1.5 (o^(2/3) - e^(2/3)) / e^(1/6)
    };
    const Case cases[] = {{3, 3, 0}, {0, 1, -1.5}, {8, 1, 4.5}, {1, 64, -11.25}};
    for (const auto& c : cases) EXPECT_NEAR(anscombe_residual(c.o, c.e), c.r, 1e-14) << c.o << " " << c.e;
    EXPECT_TRUE(std::isnan(anscombe_residual(1, 0)));
}

TEST(ReportRules, BootstrapBoundsFollowTheTableRule) {
    std::vector<double> v;
    for (int i = 1; i <= 100; i++) v.push_back(i);
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
    double lo, hi;
    bootstrap_bounds(v, &lo, &hi);  // x[2], x[3] and x[96], x[97] of 1..100
    EXPECT_EQ(lo, 3.5);
    EXPECT_EQ(hi, 97.5);
    bootstrap_bounds({4, 2}, &lo, &hi);  // both bounds average x[0] and x[1]
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 3);
    std::vector<double> forty;
    for (int i = 0; i < 40; i++) forty.push_back(i * 10.0);
    bootstrap_bounds(forty, &lo, &hi);  // x[1] alone and x[38] alone
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 380);
}

// Whole reports through the binary, read back from the table.
class ReportRun : public test::ScratchTest {
protected:
    using Table = std::map<std::string, std::vector<std::string>>;  // "section/item" -> fields

    Table table(const std::string& tsv) {
        Table t;
        std::istringstream in(tsv);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#' || line.rfind("section\t", 0) == 0) continue;
            std::vector<std::string> f;
            std::size_t start = 0, tab;
            while ((tab = line.find('\t', start)) != std::string::npos) {
                f.push_back(line.substr(start, tab - start));
                start = tab + 1;
            }
            f.push_back(line.substr(start));
            EXPECT_EQ(f.size(), 8u) << line;
            t[f[0] + "/" + f[1]] = f;
        }
        return t;
    }

    // Settings for n = 4, distribution code 2.
    std::string settings(int fixed, int run_type, int epochs = 1) {
        std::string s = "fixed = " + std::to_string(fixed) + "\npoisson = 1\nsamplesize = 4\nNe = 100\nTHETA = 10\ntdiv = 5\n";
        s += "num_epochs = " + std::to_string(epochs) + "\n";
        if (epochs == 2) s += "TAU = 0 1 2\nOMEGA = 0.5 2 2\n";
        s += "distrib = 2\nP 0.1 0.9 4\nP -10 -10 1\nread_in_snps = 1\nrun_type = " + std::to_string(run_type) +
             "\ninput_grids = 0\noutput_grids = 0\nnum_iters = 4\n";
        return s;
    }

    const std::string header = "samplesize=4,Ne=100.000000,THETA=10.000000,TAU=0.000000,tdiv=5.000000,OMEGA=1.000000\n";
    const std::string expected_lines = "expected sfs[1]=4.000000\nexpected sfs[2]=2.000000\n"
                                       "expected sfs[3]=2.000000\nexpected sfs[4]=8.000000\n";

    test::ToolResult report(const std::string& settings_text, const std::string& output_text,
                            const std::string& extra = "") {
        test::write_text(dir / "settings.txt", settings_text);
        test::write_text(dir / "out.txt", output_text);
        test::write_text(dir / "obs.sfs", "5 2 1 9\n");
        return run(DFESCAN_REPORT_BINARY, (dir / "settings.txt").string() + " " + (dir / "out.txt").string() +
                                               " --observed " + (dir / "obs.sfs").string() + " --tsv " +
                                               (dir / "r.tsv").string() + extra);
    }
};

TEST_F(ReportRun, SearchOutput) {
    const auto r = report(settings(1, 1, 2), header + "OMEGA = 2.000000\tTAU = 0.500000\n"
                                                      "2.000000 0.500000 3.000000e-01\t-1.000000e+01\t\n" +
                                                  expected_lines + "max LL=-12.500000\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("gamma = 2*N*s, with N the reference size, the present size"), std::string::npos);
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/OMEGA"][2], "2");
    EXPECT_EQ(t["param/TAU"][2], "0.5");
    EXPECT_EQ(t["param/p0 neutral fraction"][2], "0.3");
    EXPECT_EQ(t["param/p1 location"][2], "-10");
    EXPECT_EQ(t["param/max LL"][2], "-12.5");
    EXPECT_EQ(t["dfe/|gamma| in [0, 1), gamma <= 0"][2], "0.3");
    EXPECT_EQ(t["dfe/|gamma| in [10, 100), gamma <= 0"][2], "0.7");
    EXPECT_EQ(t["dfe/beneficial, gamma > 0"][2], "0");
    // Bin 1: observed 5, expected 4; residual 1.5 (5^(2/3) - 4^(2/3)) / 4^(1/6).
    EXPECT_EQ(t["sfs/1"][5], "5");
    EXPECT_EQ(t["sfs/1"][6], "4");
    EXPECT_NEAR(std::stod(t["sfs/1"][7]), 1.5 * (std::cbrt(25.0) - std::cbrt(16.0)) / std::pow(4.0, 1.0 / 6), 1e-5);
    EXPECT_EQ(t["sfs/4"][2], "1");  // fixed 1: bin n is in the likelihood
    EXPECT_EQ(t["sfs/4"][6], "8");
}

// The scale of the log-likelihood and a range whose written end the search
// never reached: TAU = 0.2 0.8 3 visits 0.2, 0.4, 0.6000000000000001.
TEST_F(ReportRun, ConventionalScaleAndDroppedEnd) {
    std::string two = settings(1, 1, 2);
    two.replace(two.find("TAU = 0 1 2"), 11, "TAU = 0.2 0.8 3");
    const std::string fit = header + "OMEGA = 2.000000\tTAU = 0.600000\n2.000000 0.600000 3.000000e-01\t-1.000000e+01\t\n" +
                            expected_lines + "max LL=-12.500000\n";
    auto r = report(two, fit);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_NEAR(std::stod(t["param/LL, conventional scale"][2]), -30.7825, 1e-4);
    EXPECT_NE(r.out.find("the search of TAU ended at 0.60000000000000009, not at the written upper end "
                         "0.80000000000000004"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("the search of OMEGA"), std::string::npos);
    EXPECT_EQ(r.out.find("the search of p0"), std::string::npos);  // 0.1 0.9 4 ends within rounding of 0.9

    // Without the observed spectrum there is no conventional value.
    r = run(DFESCAN_REPORT_BINARY, (dir / "settings.txt").string() + " " + (dir / "out.txt").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("with --observed FILE the log-likelihood is also given"), std::string::npos);
}

// theta of a multinomial fit, through dfescan beside the report: all
// neutral at equilibrium (OMEGA 1, so TAU does not matter), E_j = THETA / j
// for j < n up to the grid's error (well under 1% at Ne = 100, n = 4); with
// fixed 0 the likelihood bins are 1..3, observed 5 + 2 + 1 = 8, so
// theta = THETA * 8 / (THETA (1 + 1/2 + 1/3)) = 48/11.
TEST_F(ReportRun, ThetaOfAMultinomialFit) {
    const std::string s = "fixed = 0\npoisson = 0\nsamplesize = 4\nNe = 100\nTHETA = 10\ntdiv = 5\nnum_epochs = 2\n"
                          "TAU = 0 0.5 2\nOMEGA = 1 1 1\ndistrib = 0\nread_in_snps = 1\nrun_type = 1\n"
                          "input_grids = 0\noutput_grids = 0\nnum_iters = 1\n";
    const std::string fit = header + "OMEGA = 1.000000\tTAU = 0.500000\n1.000000 0.500000 \n" +
                            "expected sfs[1]=4.376888\nexpected sfs[2]=2.174040\nexpected sfs[3]=1.449072\n"
                            "expected sfs[4]=22.827070\nmax LL=9.305788\n";
    auto r = report(s, fit);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    ASSERT_EQ(t.count("param/theta (multinomial fit)"), 1u) << r.out;
    EXPECT_NEAR(std::stod(t["param/theta (multinomial fit)"][2]), 48.0 / 11, 0.01 * 48 / 11);
    // A Poisson fit carries its scale: no theta row.
    std::string poisson = s;
    poisson.replace(poisson.find("poisson = 0"), 11, "poisson = 1");
    r = report(poisson, fit);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(table(test::read_text(dir / "r.tsv")).count("param/theta (multinomial fit)"), 0u);
    // Distribution 6 adds the neutral file: without --neutral the report says so.
    std::string gamma = s;
    gamma.replace(gamma.find("distrib = 0"), 11, "distrib = 6\nP 0.3 0.3 1\nP 100 100 1\nI 4 0 -1");
    r = report(gamma, header + "OMEGA = 1.000000\tTAU = 0.500000\n1.000000 0.500000 3.000000e-01\t1.000000e+02\t\n" +
                          expected_lines + "max LL=9.305788\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("theta of the multinomial fit not computed: give the run's neutral spectrum with --neutral"),
              std::string::npos)
        << r.out;
}

TEST_F(ReportRun, FoldedSpectrumAndUnfittedBin) {
    const std::string fit = header + "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t\n" + expected_lines + "max LL=-3.000000\n";
    auto r = report(settings(3, 1), fit);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    // fixed 3 pairs bin k with n - k: bin 1 is 5 + 1 against 4 + 2, bin 2 stays.
    EXPECT_EQ(t["sfs/1"][5], "6");
    EXPECT_EQ(t["sfs/1"][6], "6");
    EXPECT_EQ(t["sfs/1"][7], "0");
    EXPECT_EQ(t["sfs/2"][7], "0");
    EXPECT_EQ(t.count("sfs/3"), 0u);

    r = report(settings(0, 1), fit);
    ASSERT_EQ(r.status, 0) << r.err;
    t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["sfs/4"][2], "0");  // fixed 0 leaves bin n out of the likelihood
    EXPECT_EQ(t["sfs/4"][7], "");
}

TEST_F(ReportRun, BootstrapIntervals) {
    std::string out = header;
    for (const char* p0 : {"2.000000e-01", "4.000000e-01", "3.000000e-01", "5.000000e-01"})
        out += std::string("1.000000 0.000000 ") + p0 + "\t-1.000000e+01\t\n" + expected_lines;
    out += "\nPARAM\t\t95% C.I.\t\t[min, max]\n"
           "0\t 0.350\t 0.129\t( 0.250,  0.450)\t[ 0.200,  0.500]\n"
           "1\t-10.000\t 0.000\t(-10.000, -10.000)\t[-10.000, -10.000]\n";
    const auto r = report(settings(1, 3), out);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/p0 neutral fraction"][2], "0.35");
    EXPECT_EQ(t["param/p0 neutral fraction"][3], "0.25");
    EXPECT_EQ(t["param/p0 neutral fraction"][4], "0.45");
    // Shares of the four fits: 0.2, 0.4, 0.3, 0.5 neutral; N = 4 gives the
    // bounds (x[0] + x[1]) / 2 and (x[2] + x[3]) / 2 of the sorted values.
    EXPECT_EQ(t["dfe/|gamma| in [0, 1), gamma <= 0"][2], "0.35");
    EXPECT_EQ(t["dfe/|gamma| in [0, 1), gamma <= 0"][3], "0.25");
    EXPECT_EQ(t["dfe/|gamma| in [0, 1), gamma <= 0"][4], "0.45");
    EXPECT_EQ(t["dfe/|gamma| in [10, 100), gamma <= 0"][3], "0.55");
}

// A bootstrap over a searched demography: OMEGA on 0.5, 1.25, 2 and TAU on
// 0, 0.5, 1 get the table's mean and interval; the resamples at a range end
// are counted and warned of. Four fits, so the bounds average ranks 0 and 1
// and ranks 2 and 3 of the sorted values.
TEST_F(ReportRun, BootstrapOfTheDemography) {
    struct Fit {
        const char *omega, *tau, *p0;
    };
    const Fit fits[] = {{"0.500000", "0.500000", "1.000000e-01"},
                        {"1.250000", "0.500000", "3.000000e-01"},
                        {"2.000000", "0.000000", "9.000000e-01"},
                        {"2.000000", "0.500000", "9.000000e-01"}};
    std::string out = header;
    for (const auto& f : fits)
        out += std::string("OMEGA = ") + f.omega + "\tTAU = " + f.tau + "\n" + f.omega + " " + f.tau + " " + f.p0 +
               "\t-1.000000e+01\t\n" + expected_lines;
    out += "\nPARAM\t\t95% C.I.\t\t[min, max]\n"
           "0\t 0.550\t 0.379\t( 0.200,  0.900)\t[ 0.100,  0.900]\n"
           "1\t-10.000\t 0.000\t(-10.000, -10.000)\t[-10.000, -10.000]\n";
    const auto r = report(settings(1, 3, 2), out);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    // OMEGA: (0.5 + 1.25 + 2 + 2) / 4; (0.5 + 1.25) / 2; (2 + 2) / 2.
    EXPECT_EQ(t["param/OMEGA"][2], "1.4375");
    EXPECT_EQ(t["param/OMEGA"][3], "0.875");
    EXPECT_EQ(t["param/OMEGA"][4], "2");
    // TAU sorted 0, 0.5, 0.5, 0.5.
    EXPECT_EQ(t["param/TAU"][2], "0.375");
    EXPECT_EQ(t["param/TAU"][3], "0.25");
    EXPECT_EQ(t["param/TAU"][4], "0.5");
    EXPECT_EQ(t["boot_end/OMEGA lower"][2], "1");
    EXPECT_EQ(t["boot_end/OMEGA upper"][2], "2");
    EXPECT_EQ(t["boot_end/TAU lower"][2], "1");
    EXPECT_EQ(t["boot_end/TAU upper"][2], "0");
    EXPECT_EQ(t["boot_end/p0 neutral fraction lower"][2], "1");
    EXPECT_EQ(t["boot_end/p0 neutral fraction upper"][2], "2");
    EXPECT_EQ(t.count("boot_end/p1 location lower"), 0u);  // a single value is no search
    EXPECT_NE(r.out.find("  WARNING: 2 of 4 resamples put OMEGA at the upper end of its searched range (2)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  WARNING: 1 of 4 resamples put TAU at the lower end of its searched range (0)"),
              std::string::npos);
    EXPECT_EQ(r.out.find("TAU at the upper end"), std::string::npos);

    // A fit of run type 1 keeps its own values and warns of nothing.
    const auto one = report(settings(1, 1, 2), header + "OMEGA = 2.000000\tTAU = 0.000000\n"
                                                        "2.000000 0.000000 9.000000e-01\t-1.000000e+01\t\n" +
                                                    expected_lines + "max LL=-1.000000\n");
    ASSERT_EQ(one.status, 0) << one.err;
    t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/OMEGA"][2], "2");
    EXPECT_EQ(t["param/OMEGA"][3], "");
    EXPECT_EQ(t.count("boot_end/OMEGA upper"), 0u);
    EXPECT_EQ(one.out.find("WARNING"), std::string::npos);
}

// An output with --misid: the options record on line 2 says the fit line
// ends with the share; records of keys the reader does not know are
// skipped. In a bootstrap the share's interval comes from the fit lines
// (0.012, 0.018, 0.034, 0.046: bounds (x[0] + x[1]) / 2 = 0.015 and
// (x[2] + x[3]) / 2 = 0.04, mean 0.0275), finer than the table's row.
TEST_F(ReportRun, MisorientedShare) {
    const std::string options = "options = --misid 0 0.050000000000000003 50\n";
    auto r = report(settings(0, 1), header + options + "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t2.000000e-02\t\n" +
                                        "theta = 1.0\tfuture record = 2\n" + expected_lines + "max LL=-12.500000\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/p0 neutral fraction"][2], "0.3");
    EXPECT_EQ(t["param/p1 location"][2], "-10");
    EXPECT_EQ(t["param/misid"][2], "0.02");
    EXPECT_EQ(t["param/max LL"][2], "-12.5");
    EXPECT_EQ(t["sfs/1"][6], "4");
    EXPECT_NE(r.out.find("searched over 51 values from 0 to 0.05"), std::string::npos) << r.out;

    // A fit line without the share the options record promises.
    r = report(settings(0, 1), header + options + "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t\n" + expected_lines);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a fit line for this distribution"), std::string::npos) << r.err;

    std::string out = header + options;
    for (const char* e : {"3.400000e-02", "1.200000e-02", "4.600000e-02", "1.800000e-02"})
        out += std::string("1.000000 0.000000 3.000000e-01\t-1.000000e+01\t") + e + "\t\n" + expected_lines;
    out += "\nPARAM\t\t95% C.I.\t\t[min, max]\n"
           "0\t 0.300\t 0.000\t( 0.300,  0.300)\t[ 0.300,  0.300]\n"
           "1\t-10.000\t 0.000\t(-10.000, -10.000)\t[-10.000, -10.000]\n"
           "2\t 0.028\t 0.016\t( 0.015,  0.040)\t[ 0.012,  0.046]\n";
    r = report(settings(0, 3), out);
    ASSERT_EQ(r.status, 0) << r.err;
    t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/p0 neutral fraction"][2], "0.3");
    EXPECT_EQ(t["param/misid"][2], "0.0275");
    EXPECT_EQ(t["param/misid"][3], "0.015");
    EXPECT_EQ(t["param/misid"][4], "0.04");
    EXPECT_EQ(t["boot_end/misid lower"][2], "0");
    EXPECT_EQ(t["boot_end/misid upper"][2], "0");
    // Two resamples at the upper end of 0..0.05.
    out = header + options;
    for (const char* e : {"5.000000e-02", "1.200000e-02", "5.000000e-02", "1.800000e-02"})
        out += std::string("1.000000 0.000000 3.000000e-01\t-1.000000e+01\t") + e + "\t\n" + expected_lines;
    out += "\nPARAM\t\t95% C.I.\t\t[min, max]\n";
    r = report(settings(0, 3), out);
    ASSERT_EQ(r.status, 0) << r.err;
    t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["boot_end/misid upper"][2], "2");
    EXPECT_NE(r.out.find("WARNING: 2 of 4 resamples put misid at the upper end of its searched range (0.05)"),
              std::string::npos)
        << r.out;

    // A share fixed by the options: named so.
    r = report(settings(0, 1), header + "options = --misid 0.02 0.02 0\n1.000000 0.000000 3.000000e-01\t-1.000000e+01\t2.000000e-02\t\n" +
                                   expected_lines + "max LL=-12.500000\n");
    ASSERT_EQ(r.status, 0) << r.err;
    t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/misid (fixed)"][2], "0.02");
}

TEST_F(ReportRun, Refusals) {
    const std::string fit = header + "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t\n" + expected_lines;
    struct Case {
        const char* what;
        std::string settings, output, extra, message;
    };
    std::string six = settings(1, 1);
    six.replace(six.find("samplesize = 4"), 14, "samplesize = 6");
    const Case cases[] = {
        {"not an output file", settings(1, 1), "hello\n", "", "does not begin with the header line"},
        {"simulated data", settings(1, 4), header + "12 3 40 7\n", "", "run types 4 and 5"},
        {"not a fit line", settings(1, 1), header + "1 0 0.3\n", "", "line 2: not a fit line"},
        {"sample sizes differ", six, fit, "",
         "the output file is for samplesize 4, the settings file for 6"},
        {"observed spectrum too short", settings(1, 1), fit, " --observed " + (dir / "empty.sfs").string(),
         "holds 0 numbers; expected 4"},
    };
    test::write_text(dir / "empty.sfs", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = report(c.settings, c.output, c.extra);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("dfescan-report: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "r.tsv"));
    }
    for (const std::string args : {"", "a", "a b c", "a b --tsv", "a b --colour red"}) {
        const auto r = run(DFESCAN_REPORT_BINARY, args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err.rfind("Usage:", 0), 0u) << args;
    }
}

// The --alpha record: shown from the fit, with the warning when the fit used
// bin n; in a bootstrap output alpha and omega_a come from the line after
// the table and the share gets the table's interval rule (N = 3: the
// averages of the two lowest and of the two highest).
TEST_F(ReportRun, AdaptiveRecord) {
    const std::string fit_line = "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t\n";
    auto record = [](const char* alpha, const char* share, const char* o_n) {
        return std::string("alpha = ") + alpha + "\tomega_a = 0.200000\tadaptive_share = " + share +
               "\nalpha counts: O_N = " + o_n + "\tO_S = 1000.000000\tL_N = 3000.000000\tL_S = 1000.000000\n"
               "alpha expected: E_le0 = 7.000000e+05\tE_gt0 = 1.000000e+05\tE_0 = 1.000000e+07\n";
    };
    const std::string warning = "WARNING: the fit used the divergence bin (fixed = 1)";
    const std::string one_fit = header + fit_line + expected_lines + "max LL=-3.000000\n" +
                                record("0.400000", "0.125000", "1500.000000");
    for (int fixed : {0, 1}) {
        SCOPED_TRACE(fixed);
        const auto r = report(settings(fixed, 1), one_fit);
        ASSERT_EQ(r.status, 0) << r.err;
        auto t = table(test::read_text(dir / "r.tsv"));
        EXPECT_EQ(t["alpha/alpha"][2], "0.4");
        EXPECT_EQ(t["alpha/omega_a"][2], "0.2");
        EXPECT_EQ(t["alpha/adaptive_share"][2], "0.125");
        EXPECT_EQ(t["alpha/O_N"][2], "1500");
        EXPECT_EQ(t["alpha/L_S"][2], "1000");
        EXPECT_EQ(t["alpha/E_le0"][2], "700000");
        EXPECT_EQ(t["alpha/E_0"][2], "1e+07");
        EXPECT_EQ(t["alpha/alpha"][3], "");  // no interval for one fit
        EXPECT_EQ(r.out.find(warning) != std::string::npos, fixed == 1) << r.out;
        // The other sections are read as before.
        EXPECT_EQ(t["param/max LL"][2], "-3");
        EXPECT_EQ(t["sfs/4"][6], "8");
    }

    std::string boot = header;
    const char* shares[] = {"0.300000", "0.100000", "0.200000"};
    for (const char* share : shares) boot += fit_line + expected_lines + record("0.400000", share, "1400.000000");
    boot += "\nPARAM\t\t95% C.I.\t\t[min, max]\n"
            "0\t 0.300\t 0.000\t( 0.300,  0.300)\t[ 0.300,  0.300]\n"
            "1\t-10.000\t 0.000\t(-10.000, -10.000)\t[-10.000, -10.000]\n"
            "alpha mean = 0.350000\t95% C.I. = (0.300000, 0.410000)\tomega_a mean = 0.150000\t95% C.I. = "
            "(0.120000, 0.190000)\n";
    const auto r = report(settings(0, 3), boot);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["alpha/alpha"][2], "0.35");
    EXPECT_EQ(t["alpha/alpha"][3], "0.3");
    EXPECT_EQ(t["alpha/alpha"][4], "0.41");
    EXPECT_EQ(t["alpha/omega_a"][4], "0.19");
    EXPECT_EQ(t["alpha/adaptive_share"][2], "0.2");
    EXPECT_EQ(t["alpha/adaptive_share"][3], "0.15");
    EXPECT_EQ(t["alpha/adaptive_share"][4], "0.25");
    EXPECT_EQ(t.count("alpha/O_N"), 0u);  // the counts differ per resample
    EXPECT_EQ(t["param/p0 neutral fraction"][2], "0.3");  // the table is still read

    // Without --alpha there is no such section.
    const auto plain = report(settings(0, 1), header + fit_line + expected_lines);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("Adaptive substitutions"), std::string::npos);
}

}  // namespace
}  // namespace dfetools

namespace dfetools {
namespace {

// A fit of two spectra (--neutral-data 300 150): the options record, theta
// of each class of sites, the two terms and the neutral spectrum with its
// residuals against the observed neutral file (--neutral).
TEST_F(ReportRun, TwoSpectraRecords) {
    const std::string fit = header + "options = --neutral-data 300 150\n"
                                     "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t\n" +
                            expected_lines + "max LL=-9.500000\n" +
                            "theta = 12.500000\ttheta_N = 6.250000\n"
                            "LL terms: selected = -4.000000\tneutral = -5.500000\n"
                            "expected neutral sfs[1]=3.000000\nexpected neutral sfs[2]=1.500000\n"
                            "expected neutral sfs[3]=1.000000\nexpected neutral sfs[4]=6.000000\n";
    test::write_text(dir / "neutral.sfs", "2 2 1 7\n");
    const auto r = report(settings(0, 1), fit, " --neutral " + (dir / "neutral.sfs").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Two spectra (--neutral-data 300 150)"), std::string::npos) << r.out;
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["two_spectra/theta"][2], "12.5");
    EXPECT_EQ(t["two_spectra/theta_N"][2], "6.25");
    EXPECT_EQ(t["two_spectra/LL_selected"][2], "-4");
    EXPECT_EQ(t["two_spectra/LL_neutral"][2], "-5.5");
    // The selected spectrum is read as before, the neutral one beside it.
    EXPECT_EQ(t["sfs/1"][6], "4");
    EXPECT_EQ(t["param/max LL"][2], "-9.5");
    EXPECT_EQ(t["neutral_sfs/1"][5], "2");
    EXPECT_EQ(t["neutral_sfs/1"][6], "3");
    // Bin 1: residual 1.5 (2^(2/3) - 3^(2/3)) / 3^(1/6); bin 4 (fixed 0) none.
    EXPECT_NEAR(std::stod(t["neutral_sfs/1"][7]), 1.5 * (std::cbrt(4.0) - std::cbrt(9.0)) / std::pow(3.0, 1.0 / 6), 1e-5);
    EXPECT_EQ(t["neutral_sfs/4"][2], "0");
    EXPECT_EQ(t["neutral_sfs/4"][7], "");
    // Both Poisson terms on the conventional scale, bins 1..3: the selected
    // -4 - ln(5! 2! 1!), the neutral -5.5 - ln(2! 2! 1!).
    EXPECT_NEAR(std::stod(t["param/LL, conventional scale"][2]), -9.5 - std::log(240.0 * 4), 1e-4);
}

// A bootstrap of two spectra: theta and theta_N over the four resamples,
// mean and interval by the table's rule (sorted 10, 20, 30, 60: mean 30,
// bounds (10 + 20) / 2 and (30 + 60) / 2; theta_N half of each).
TEST_F(ReportRun, BootstrapOfTheta) {
    std::string out = header + "options = --neutral-data 300 150\n";
    for (const char* theta : {"30.000000\ttheta_N = 15.000000", "10.000000\ttheta_N = 5.000000",
                              "60.000000\ttheta_N = 30.000000", "20.000000\ttheta_N = 10.000000"})
        out += "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t\n" + expected_lines + "theta = " + theta +
               "\nLL terms: selected = -4.000000\tneutral = -5.500000\n"
               "expected neutral sfs[1]=3.000000\nexpected neutral sfs[2]=1.500000\n"
               "expected neutral sfs[3]=1.000000\nexpected neutral sfs[4]=6.000000\n";
    out += "\nPARAM\t\t95% C.I.\t\t[min, max]\n"
           "0\t 0.300\t 0.000\t( 0.300,  0.300)\t[ 0.300,  0.300]\n"
           "1\t-10.000\t 0.000\t(-10.000, -10.000)\t[-10.000, -10.000]\n";
    const auto r = report(settings(0, 3), out);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/theta"][2], "30");
    EXPECT_EQ(t["param/theta"][3], "15");
    EXPECT_EQ(t["param/theta"][4], "45");
    EXPECT_EQ(t["param/theta_N"][2], "15");
    EXPECT_EQ(t["param/theta_N"][3], "7.5");
    EXPECT_EQ(t["param/theta_N"][4], "22.5");
}

}  // namespace
}  // namespace dfetools

namespace dfetools {
namespace {

// A fit refined between grid points (--refine): the refined values beside the
// grid's; the grid's parameters, shares and spectrum are read as before, and
// a refined fit line of another distribution is refused.
TEST_F(ReportRun, RefinedBlock) {
    const std::string grid = header + "options = --refine 400\n"
                                      "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t\n" +
                             expected_lines + "max LL=-9.500000\n";
    const std::string refined = "refined fit = 1.000000 0.000000 3.250000e-01\t-1.000000e+01\t\n"
                                "refined expected sfs[1]=4.500000\nrefined expected sfs[2]=2.000000\n"
                                "refined expected sfs[3]=2.000000\nrefined expected sfs[4]=8.000000\n"
                                "refined max LL=-9.250000\nrefined stop = size\n"
                                "refined warning = p1 at the lower end\n"
                                "refined interval p0 = 2.500000e-01 4.125000e-01\n";
    const auto r = report(settings(0, 1), grid + refined);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  p0 neutral fraction               0.3          0.325   95% profile interval "
                         "[0.25, 0.4125]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  the search stopped: size\n"), std::string::npos);
    EXPECT_NE(r.out.find("WARNING: refined p1 at the lower end of the grid's range"), std::string::npos);
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["refined/p0 neutral fraction"][2], "0.325");
    EXPECT_EQ(t["refined/p0 neutral fraction"][3], "0.25");
    EXPECT_EQ(t["refined/p0 neutral fraction"][4], "0.4125");
    EXPECT_EQ(t["refined/p1 location"][3], "");  // no interval line for p1
    EXPECT_EQ(t["refined/max LL"][2], "-9.25");
    EXPECT_EQ(t["param/p0 neutral fraction"][2], "0.3");
    EXPECT_EQ(t["param/max LL"][2], "-9.5");
    EXPECT_EQ(t["sfs/1"][6], "4");
    EXPECT_EQ(t["dfe/|gamma| in [0, 1), gamma <= 0"][2], "0.3");
    EXPECT_EQ(t["dfe_refined/|gamma| in [0, 1), gamma <= 0"][2], "0.325");

    const auto plain = report(settings(0, 1), grid);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("Between grid points"), std::string::npos);
    EXPECT_EQ(plain.out.find("at the refined"), std::string::npos);

    // With --misid both fit lines end with the share; the refined one has a
    // row of its own.
    const std::string with_misid =
        header + "options = --misid 0 0.10000000000000001 4 --refine 400\n"
                 "1.000000 0.000000 3.000000e-01\t-1.000000e+01\t2.500000e-02\t\n" +
        expected_lines + "max LL=-9.500000\n" +
        "refined fit = 1.000000 0.000000 3.250000e-01\t-1.000000e+01\t3.700000e-02\t\n"
        "refined max LL=-9.250000\nrefined interval misid = 3.000000e-02 4.500000e-02\n";
    const auto m = report(settings(0, 1), with_misid);
    ASSERT_EQ(m.status, 0) << m.err;
    t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["refined/p0 neutral fraction"][2], "0.325");
    EXPECT_EQ(t["refined/misid"][2], "0.037");
    EXPECT_EQ(t["refined/misid"][3], "0.03");
    EXPECT_EQ(t["refined/misid"][4], "0.045");

    // A refined demography (the outer search) has rows of its own, without
    // intervals: those are the grid profile's.
    const std::string moved = header + "options = --refine 400\n"
                                       "0.500000 0.600000 3.000000e-01\t-1.000000e+01\t\n" +
                              expected_lines + "max LL=-9.500000\n" +
                              "refined fit = 0.466614 0.600625 3.250000e-01\t-1.000000e+01\t\n"
                              "refined max LL=-9.250000\n";
    const auto d = report(settings(0, 1), moved);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("the demographic intervals are the grid profile's"), std::string::npos) << d.out;
    t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["refined/OMEGA"][2], "0.466614");
    EXPECT_EQ(t["refined/TAU"][2], "0.600625");
    EXPECT_EQ(t["refined/TAU"][3], "");
    EXPECT_NE(r.out.find("the demography is the grid's"), std::string::npos);

    const auto bad = report(settings(0, 1), grid + "refined fit = 1.000000 0.000000 3.250000e-01\t\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("line 9: not a refined fit line for this distribution"), std::string::npos) << bad.err;
}

// A bootstrap refined between grid points: the table (heading ending with
// "refined") gives the refined mean and interval; the grid's come from the
// resamples' fit lines by the table's rule, as the table would have given
// them; the refined share from the refined fit lines; the stops and the
// warnings of the resamples are counted.
TEST_F(ReportRun, RefinedBootstrap) {
    std::string out = header + "options = --misid 0 0.10000000000000001 4 --refine 400\n";
    const char* grid[] = {"2.000000e-01", "4.000000e-01", "3.000000e-01", "5.000000e-01"};
    const char* refined[] = {"2.500000e-01", "4.500000e-01", "3.500000e-01", "5.500000e-01"};
    const char* share[] = {"1.000000e-02", "2.000000e-02", "3.000000e-02", "4.000000e-02"};
    for (int i = 0; i < 4; i++) {
        out += std::string("1.000000 0.000000 ") + grid[i] + "\t-1.000000e+01\t2.500000e-02\t\n" + expected_lines;
        out += std::string("refined fit = 1.000000 0.000000 ") + refined[i] + "\t-1.000000e+01\t" + share[i] +
               "\t\nrefined max LL=-9.250000\nrefined stop = " + (i == 3 ? "grid point kept" : "size") + "\n";
        if (i < 2) out += "refined warning = misid at the lower end\n";
    }
    out += "\nPARAM\t\t95% C.I.\t\t[min, max]\trefined\n"
           "0\t 0.400\t 0.129\t( 0.300,  0.500)\t[ 0.250,  0.550]\n"
           "1\t-10.000\t 0.000\t(-10.000, -10.000)\t[-10.000, -10.000]\n"
           "2\t 0.025\t 0.013\t( 0.015,  0.035)\t[ 0.010,  0.040]\n";
    const auto r = report(settings(0, 3), out);
    ASSERT_EQ(r.status, 0) << r.err;
    auto t = table(test::read_text(dir / "r.tsv"));
    EXPECT_EQ(t["param/p0 neutral fraction"][2], "0.35");
    EXPECT_EQ(t["param/p0 neutral fraction"][3], "0.25");
    EXPECT_EQ(t["param/p0 neutral fraction"][4], "0.45");
    EXPECT_EQ(t["refined/p0 neutral fraction"][2], "0.4");
    EXPECT_EQ(t["refined/p0 neutral fraction"][3], "0.3");
    EXPECT_EQ(t["refined/p0 neutral fraction"][4], "0.5");
    EXPECT_EQ(t["refined/misid"][2], "0.025");
    EXPECT_EQ(t["refined/misid"][3], "0.015");
    EXPECT_EQ(t["refined/misid"][4], "0.035");
    EXPECT_NE(r.out.find("  p0 neutral fraction              0.35            0.4   95% interval [0.3, 0.5]\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  the search stopped: grid point kept in 1 of 4 resamples\n"), std::string::npos);
    EXPECT_NE(r.out.find("  the search stopped: size in 3 of 4 resamples\n"), std::string::npos);
    EXPECT_NE(r.out.find("  WARNING: 2 of 4 resamples put refined misid at the lower end"), std::string::npos);
    // The last resample's block is not shown as if it were the fit.
    EXPECT_EQ(r.out.find("profile interval"), std::string::npos);
    // The shares at the resamples' refined fits: the neutral fraction is the
    // share below |gamma| 1.
    EXPECT_EQ(t["dfe/|gamma| in [0, 1), gamma <= 0"][2], "0.35");
    EXPECT_EQ(t["dfe_refined/|gamma| in [0, 1), gamma <= 0"][2], "0.4");
    EXPECT_EQ(t["dfe_refined/|gamma| in [0, 1), gamma <= 0"][3], "0.3");
    EXPECT_EQ(t["dfe_refined/|gamma| in [0, 1), gamma <= 0"][4], "0.5");
}

}  // namespace
}  // namespace dfetools
