// dfescan-report --compare: which settings may differ, the AIC table and
// the likelihood-ratio test worked by hand, and every refusal.
#include "compare.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>

#include "tool_run.h"

namespace dfetools {
namespace {

// Settings for n = 4 with the given distribution lines (distrib, P and I).
std::string settings(const std::string& distribution, const std::string& theta = "10",
                     int run_type = 1) {
    return "fixed = 1\npoisson = 1\nsamplesize = 4\nNe = 100\nTHETA = " + theta +
           "\ntdiv = 5\nnum_epochs = 1\n" + distribution + "read_in_snps = 1\nrun_type = " +
           std::to_string(run_type) + "\ninput_grids = 0\noutput_grids = 0\nnum_iters = 1\n";
}

TEST(Compare, OnlyTheDistributionLinesMayDiffer) {
    const std::string base = settings("distrib = 2\nP 0.1 0.9 4\nP -10 -2 2\n");
    struct Case {
        std::string other, key;
    };
    const Case cases[] = {
        {settings("distrib = 6\nP 0.2 0.5 3\nP 100 500 4\nI 4 0 -1\nI 1 -1 0\n"), ""},
        {settings("distrib = 2\nP 0.1 0.9 4\nP -10 -2 2\n", "10.0"), ""},  // the same number
        {settings("distrib = 2\nP 0.1 0.9 4\nP -10 -2 2\n", "20"), "THETA"},
        {base + "extra = 1\n", "extra"},
        {base.substr(0, base.find("num_iters")), "num_iters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(first_difference(base, c.other), c.key);
    }
}

class CompareRun : public test::ScratchTest {
protected:
    const std::string header =
        "samplesize=4,Ne=100.000000,THETA=10.000000,TAU=0.000000,tdiv=5.000000,OMEGA=1.000000\n";
    std::string output(const std::string& fit_line, const std::string& max_ll) {
        return header + fit_line + "\nexpected sfs[1]=4.000000\nexpected sfs[2]=2.000000\n"
                                   "expected sfs[3]=2.000000\nexpected sfs[4]=8.000000\nmax LL=" + max_ll + "\n";
    }
    // Writes the pairs as s1.txt o1.txt s2.txt o2.txt ... and runs --compare.
    test::ToolResult compare(const std::vector<std::pair<std::string, std::string>>& pairs) {
        std::string args = "--compare";
        for (std::size_t i = 0; i < pairs.size(); i++) {
            const auto s = dir / ("s" + std::to_string(i + 1) + ".txt");
            const auto o = dir / ("o" + std::to_string(i + 1) + ".txt");
            test::write_text(s, pairs[i].first);
            test::write_text(o, pairs[i].second);
            args += " " + s.string() + " " + o.string();
        }
        return run(DFESCAN_REPORT_BINARY, args);
    }
    // Fit 1: code 2 searching both parameters (k = 2), max LL -10.
    // Fit 2: code 2 with the location fixed at -6, inside fit 1's range (k = 1), max LL -12.
    // Fit 3: code 1, one point mass searched (k = 1), max LL -11.5.
    std::vector<std::pair<std::string, std::string>> three_fits() {
        return {{settings("distrib = 2\nP 0.1 0.9 4\nP -10 -2 2\n"), output("1.000000 0.000000 3.000000e-01\t-6.000000e+00\t", "-10.000000")},
                {settings("distrib = 2\nP 0.1 0.9 4\nP -6 -6 1\n"), output("1.000000 0.000000 3.000000e-01\t-6.000000e+00\t", "-12.000000")},
                {settings("distrib = 1\nP -10 -2 4\n"), output("1.000000 0.000000 -4.000000e+00\t", "-11.500000")}};
    }
};

TEST_F(CompareRun, TableAndNestedTestWorkedByHand) {
    const auto r = compare(three_fits());
    ASSERT_EQ(r.status, 0) << r.err;
    // AIC = 2k - 2 max LL: 4 + 20 = 24, 2 + 24 = 26, 2 + 23 = 25; sorted 1, 3, 2
    // with dAIC 0, 1, 2. Weights exp(-dAIC/2) / (1 + e^-0.5 + e^-1):
    // 1 / 1.9744101 = 0.5065, 0.6065307 / 1.9744101 = 0.3072, 0.3678794 / 1.9744101 = 0.1863.
    const std::string s1 = (dir / "s1.txt").string(), s2 = (dir / "s2.txt").string(), s3 = (dir / "s3.txt").string();
    const auto row1 = r.out.find("  1   neutral + point mass (2)     2       -10.000000        24.000000   0.000000   0.5065   " + s1 + "\n");
    const auto row3 = r.out.find("  3   point mass (1)               1       -11.500000        25.000000   1.000000   0.3072   " + s3 + "\n");
    const auto row2 = r.out.find("  2   neutral + point mass (2)     1       -12.000000        26.000000   2.000000   0.1863   " + s2 + "\n");
    ASSERT_NE(row1, std::string::npos) << r.out;
    ASSERT_NE(row3, std::string::npos) << r.out;
    ASSERT_NE(row2, std::string::npos) << r.out;
    EXPECT_LT(row1, row3);
    EXPECT_LT(row3, row2);
    EXPECT_NE(r.out.find("the fits must be of the same spectra"), std::string::npos);
    EXPECT_NE(r.out.find("max LL omits the data-only"), std::string::npos);
    // Fit 2 is nested in fit 1: 2 dLL = 2 (-10 - -12) = 4 on 1 degree of
    // freedom; P(chi2_1 > 4) = 2 (1 - Phi(2)) = 0.0455003.
    EXPECT_NEAR(lrt_p_value(4, 1), 2 * (1 - gsl_cdf_ugaussian_P(2)), 1e-15);
    EXPECT_NE(r.out.find("  2       1         1       4.000000       0.0455\n"), std::string::npos) << r.out;
    // No other pair is nested (fit 3 is another family).
    EXPECT_EQ(r.out.find("  1       2 "), std::string::npos);
    EXPECT_EQ(r.out.find("  3       1 "), std::string::npos);
}

TEST(Compare, Nesting) {
    ComparedFit big, small;
    big.settings.distrib = small.settings.distrib = 2;
    big.settings.num_dims = small.settings.num_dims = 2;
    big.settings.p[0] = small.settings.p[0] = {0.1, 0.9, 4};
    big.settings.p[1] = {-10, -2, 2};
    big.k = 2;
    small.k = 1;
    struct Case {
        const char* what;
        SearchRange fixed;
        int distrib;
        bool nested;
    };
    const Case cases[] = {
        {"fixed inside the range", {-6, -6, 1}, 2, true},
        {"fixed at its end", {-2, -2, 1}, 2, true},
        {"fixed outside the range", {-1, -1, 1}, 2, false},
        {"another family", {-6, -6, 1}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        small.settings.p[1] = c.fixed;
        small.settings.distrib = c.distrib;
        EXPECT_EQ(nested_in(small, big), c.nested);
        EXPECT_FALSE(nested_in(big, small));
    }
}

// A searched share (--misid, from the options record) is one more free
// parameter. Fit 1 searches p0 and p1 with the share fixed at 0 (no option),
// max LL -12; fit 2 the same with the share searched from 0, max LL -10.5.
// Fit 1 is nested in fit 2 with the share on its boundary: 2 dLL = 3 on
// df 1, p = 0.5 P(chi2_0 > 3) + 0.5 P(chi2_1 > 3) = 0.5 erfc(sqrt(1.5))
// = 0.0416323 (not 0.0832645, the chi2_1 tail alone).
TEST_F(CompareRun, SearchedShareAndTheBoundary) {
    const std::string line = "1.000000 0.000000 3.000000e-01\t-6.000000e+00\t";
    const std::string s = settings("distrib = 2\nP 0.1 0.9 4\nP -10 -2 2\n");
    const std::string with_share = header + "options = --misid 0 0.10000000000000001 10\n" + line +
                                   "2.000000e-02\t\nexpected sfs[1]=4.000000\nmax LL=-10.500000\n";
    const auto r = compare({{s, output(line, "-12.000000")}, {s, with_share}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  2   neutral + point mass (2)     3       -10.500000        27.000000"), std::string::npos)
        << r.out;
    EXPECT_NEAR(boundary_p_value(3, 1, 1), 0.5 * std::erfc(std::sqrt(1.5)), 1e-15);
    EXPECT_NE(r.out.find("  1       2         1       3.000000      0.04163   (boundary)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("50:50 mixture of chi-square"), std::string::npos);
    // Two degrees of freedom, one of them on the boundary: 0.5 P(chi2_1 > 3)
    // + 0.5 P(chi2_2 > 3) = 0.5 erfc(sqrt(1.5)) + 0.5 exp(-1.5); none on it:
    // the chi-square tail; 2 dLL <= 0 gives 1.
    EXPECT_NEAR(boundary_p_value(3, 2, 1), 0.5 * std::erfc(std::sqrt(1.5)) + 0.5 * std::exp(-1.5), 1e-15);
    EXPECT_EQ(boundary_p_value(3, 2, 0), lrt_p_value(3, 2));
    EXPECT_EQ(boundary_p_value(0, 1, 1), 1);
}

TEST(Compare, NestingWithTheShareAndBoundaries) {
    ComparedFit big, small;
    big.settings.distrib = small.settings.distrib = 2;
    big.settings.num_dims = small.settings.num_dims = 2;
    big.settings.p[1] = small.settings.p[1] = {-10, -2, 2};
    big.settings.p[0] = {0, 0.9, 3};
    big.k = 3;
    small.k = 2;
    big.misid = {true, 0, 0.1, 10};
    struct Case {
        const char* what;
        MisidOption share;  // the smaller fit's
        SearchRange p0;     // the smaller fit's neutral fraction
        bool nested;
        int boundary;
    };
    const Case cases[] = {
        {"share 0 without the option", {}, {0, 0.9, 3}, true, 1},
        {"share fixed at 0", {true, 0, 0, 0}, {0, 0.9, 3}, true, 1},
        {"share fixed inside the range", {true, 0.05, 0.05, 0}, {0, 0.9, 3}, true, 0},
        {"share fixed outside the range", {true, 0.2, 0.2, 0}, {0, 0.9, 3}, false, 0},
        {"share and fraction at 0", {}, {0, 0, 1}, true, 2},
        {"fraction fixed inside", {}, {0.3, 0.3, 1}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        small.misid = c.share;
        small.settings.p[0] = c.p0;
        small.k = c.p0.searched() ? 2 : 1;
        EXPECT_EQ(nested_in(small, big), c.nested);
        if (c.nested) {
            EXPECT_EQ(boundary_parameters(small, big), c.boundary);
        }
        EXPECT_FALSE(nested_in(big, small));
    }
}

TEST_F(CompareRun, Refusals) {
    const auto fits = three_fits();
    const std::string bootstrap = header + "1.000000 0.000000 3.000000e-01\t-6.000000e+00\t\n"
                                           "\nPARAM\t\t95% C.I.\t\t[min, max]\n";
    struct Case {
        const char* what;
        std::pair<std::string, std::string> second;
        std::string message;
    };
    const Case cases[] = {
        {"another setting differs", {settings("distrib = 1\nP -10 -2 4\n", "20"), fits[2].second},
         "s2.txt differ from " + (dir / "s1.txt").string() + " in 'THETA': fits to compare may differ only in "
         "distrib, the P lines and the I lines"},
        {"bootstrap", {settings("distrib = 1\nP -10 -2 4\n", "10", 3), bootstrap}, "run type 3 (bootstrap)"},
        {"simulated data", {settings("distrib = 1\nP -10 -2 4\n", "10", 4), header + "1 2 3 4\n"},
         "run type 4 (simulated data)"},
        {"no search", {fits[2].first, header + "expected poly:div = 1 : 2\n"}, "holds no fit with a max LL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = compare({fits[0], c.second});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("dfescan-report: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const std::string args : {"--compare", "--compare a b", "--compare a b c"}) {
        const auto r = run(DFESCAN_REPORT_BINARY, args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err.rfind("Usage:", 0), 0u) << args;
    }
}

}  // namespace
}  // namespace dfetools

namespace dfetools {
namespace {

// Fits of two spectra count theta among their parameters, every fit alike;
// a fit of two spectra is not compared with a fit of one.
TEST_F(CompareRun, TwoSpectraCountTheta) {
    auto fits = three_fits();
    for (auto& f : fits) f.second.insert(header.size(), "options = --neutral-data 300 150\n");
    const auto r = compare(fits);
    ASSERT_EQ(r.status, 0) << r.err;
    // k is one more for each fit: AIC 26, 27, 28; the differences stay.
    const std::string s1 = (dir / "s1.txt").string();
    EXPECT_NE(r.out.find("  1   neutral + point mass (2)     3       -10.000000        26.000000   0.000000   0.5065   " + s1 + "\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("k counts theta too"), std::string::npos);

    fits = three_fits();
    fits[1].second.insert(header.size(), "options = --neutral-data 300 150\n");
    const auto mixed = compare(fits);
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("differ in --neutral-data"), std::string::npos) << mixed.err;
}

}  // namespace
}  // namespace dfetools
