// dfescan-report's covered weight: the weight that the run's integration
// pieces cover at the fit, recomputed as the program does, and its warning.
#include "coverage.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tool_run.h"

namespace dfetools {
namespace {

class CoverageRun : public test::ScratchTest {
protected:
    // n = 4, exponential deleterious class (code 12) of rate P0 with 0.2
    // neutral and 0.1 outside the spectrum, integrated over [-10, 0].
    std::string settings(const std::string& rate, int run_type) {
        return "fixed = 1\npoisson = 1\nsamplesize = 4\nNe = 20\nTHETA = 10\ntdiv = 5\nnum_epochs = 1\n"
               "distrib = 12\nP " + rate + " " + rate + " 1\nP 0.2 0.2 1\nP 0.1 0.1 1\nI 1 -10 0\n"
               "read_in_snps = 0\nrun_type = " + std::to_string(run_type) +
               "\ninput_grids = 0\noutput_grids = 0\nnum_iters = 2\n";
    }
    const std::string header = "samplesize=4,Ne=20.000000,THETA=10.000000,TAU=0.000000,tdiv=5.000000,OMEGA=1.000000\n";
    const std::string spectrum = "expected poly:div = 4.0 : 8.0\nexpected sfs[1]=2.000000\nexpected sfs[2]=1.000000\n"
                                 "expected sfs[3]=1.000000\nexpected sfs[4]=8.000000\n";

    test::ToolResult report(const std::string& settings_text, const std::string& output_text) {
        test::write_text(dir / "settings.txt", settings_text);
        test::write_text(dir / "out.txt", output_text);
        return run(DFESCAN_REPORT_BINARY, (dir / "settings.txt").string() + " " + (dir / "out.txt").string() +
                                              " --tsv " + (dir / "r.tsv").string());
    }
    // The value of the table's "pieces / covered weight" row; NaN without one.
    double covered_in_table() {
        const std::string t = test::read_text(dir / "r.tsv");
        const std::string key = "pieces\tcovered weight\t";
        const std::size_t at = t.find(key);
        return at == std::string::npos ? std::nan("") : std::stod(t.substr(at + key.size()));
    }
    static std::string warning(double covered, const char* where = "at the start values") {
        char buf[200];
        std::snprintf(buf, sizeof buf, "cover only %.4f of the distribution's weight %s: %.4f of it is lost",
                      covered, where, 1 - covered);
        return buf;
    }
};

// The exponential class (weight 0.7 of rate r) over [-10, 0] keeps
// 0.7 (1 - e^(-10 r)); the neutral mass and the class outside count whole.
// With --decade-pieces in the options record the report integrates the
// decades from 1e-5 to the bound instead: 0.7 (e^(-1e-5 r) - e^(-1e4 r)).
TEST_F(CoverageRun, SettingsPiecesOrThoseOfTheOptionsRecord) {
    struct Case {
        const char* what;
        std::string output;
        double covered;
        const char* says;  // "" when there is no warning
    } cases[] = {
        {"settings' pieces", header + spectrum, 0.7 * (1 - std::exp(-0.1)) + 0.3,
         "the integration pieces of the settings cover only"},
        {"decade pieces", header + "options = --decade-pieces 10000\n" + spectrum,
         0.7 * (std::exp(-1e-7) - std::exp(-100.0)) + 0.3, ""},
        {"decade pieces to 100", header + "options = --check-grid --decade-pieces 100\n" + spectrum,
         0.7 * (std::exp(-1e-7) - std::exp(-1.0)) + 0.3, "The distribution reaches beyond the bound of --decade-pieces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = report(settings("0.01", 1), c.output);
        ASSERT_EQ(r.status, 0) << r.err;
        // Each piece is a Romberg integral to 1e-5 relative.
        EXPECT_NEAR(covered_in_table(), c.covered, 1e-5);
        if (*c.says) {
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(warning(c.covered)), std::string::npos) << r.out;
            // Near the top, before the parameters.
            EXPECT_LT(r.out.find("WARNING: the integration pieces"), r.out.find("Fitted parameters"));
        } else {
            EXPECT_EQ(r.out.find("WARNING: the integration pieces"), std::string::npos) << r.out;
        }
    }
    const auto bad = report(settings("0.01", 1), header + "options = --decade-pieces x\n" + spectrum);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the options record names --decade-pieces without a usable bound"), std::string::npos)
        << bad.err;
    // A point mass has no pieces to cover: no row, no warning.
    std::string masses = settings("0.01", 1);
    masses.replace(masses.find("distrib = 12\nP 0.01 0.01 1\nP 0.2 0.2 1\nP 0.1 0.1 1\n"), 50,
                   "distrib = 1\nP -3 -3 1\n");
    const auto none = report(masses, header + spectrum);
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_TRUE(std::isnan(covered_in_table()));
}

// In a bootstrap output every resample's fit is checked; the warning gives
// the lowest and how many fits fall short.
TEST_F(CoverageRun, BootstrapFitsAreEachChecked) {
    std::string out = header;
    for (const char* rate : {"1.000000e+01", "1.000000e-02", "5.000000e+00"})
        out += std::string("1.000000 0.000000 ") + rate + "\t2.000000e-01\t1.000000e-01\t\n" + spectrum.substr(spectrum.find("expected sfs"));
    out += "\nPARAM\t\t95% C.I.\t\t[min, max]\n"
           "0\t 5.003\t 5.000\t( 0.010, 10.000)\t[ 0.010, 10.000]\n";
    const auto r = report(settings("0.01", 3), out);
    ASSERT_EQ(r.status, 0) << r.err;
    const double lowest = 0.7 * (1 - std::exp(-0.1)) + 0.3;
    EXPECT_NEAR(covered_in_table(), lowest, 1e-5);
    EXPECT_NE(r.out.find(warning(lowest, "at the best point")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(1 of 3 fits are below 0.99; the figure is the lowest.)"), std::string::npos) << r.out;
}

// Through both programs: dfescan --decade-pieces records the option on line
// 2 of its output, and the report's covered weight is the run's "tot weight"
// plus the mass below 1e-5; a gamma distribution of shape 0.14 and scale
// 6000 has 1.3% of its weight beyond the default bound 1e4.
TEST_F(CoverageRun, TheProgramsOptionsRecordAndItsTotalWeight) {
    const std::string s = "fixed = 1\npoisson = 1\nsamplesize = 4\nNe = 20\nTHETA = 10\ntdiv = 5\nnum_epochs = 1\n"
                          "distrib = 6\nP 0.14 0.14 1\nP 6000 6000 1\nI 4 0 -1\nI 1 -1 0\nread_in_snps = 0\n"
                          "run_type = 1\ninput_grids = 0\noutput_grids = 0\nnum_iters = 1\n";
    test::write_text(dir / "settings.txt", s);
    test::write_text(dir / "neutral.sfs", "10 5 3.3 20\n");
    const auto fit = run(DFESCAN_BINARY, "--threads 2 --decade-pieces " + (dir / "settings.txt").string() + " " +
                                             (dir / "out.txt").string() + " " + (dir / "neutral.sfs").string());
    ASSERT_EQ(fit.status, 0) << fit.out;
    // The plan: the settings' pieces, then the nine decades that replace them.
    EXPECT_NE(fit.out.find("\tqromo1(-1.000000, 0.000000, midpnt)\n\n--decade-pieces: the integration routine "
                           "will be, in place of the settings' pieces, one piece per decade of |gamma| from 1e-05 "
                           "to 10000:\n\tqromo1(-10000.000000, -1000.000000, midpnt)\n"),
              std::string::npos)
        << fit.out;
    EXPECT_NE(fit.out.find("\tqromo1(-0.001000, -0.000100, midpnt)\n\tqromo1(-0.000100, -0.000010, midpnt)\n\n"),
              std::string::npos);
    const std::string out = test::read_text(dir / "out.txt");
    EXPECT_EQ(out.substr(out.find('\n') + 1, out.find('\n', out.find('\n') + 1) - out.find('\n')),
              "options = --decade-pieces 10000\n");
    const std::size_t at = fit.out.find("tot weight = ");
    ASSERT_NE(at, std::string::npos) << fit.out;
    const double tot_weight = std::stod(fit.out.substr(at + 13));

    const auto r = run(DFESCAN_REPORT_BINARY, (dir / "settings.txt").string() + " " + (dir / "out.txt").string() +
                                                  " --tsv " + (dir / "r.tsv").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // tot weight is printed to 6 decimals.
    EXPECT_NEAR(covered_in_table(), tot_weight + gsl_cdf_gamma_P(1e-5, 0.14, 6000), 1e-6);
    const double covered = gsl_cdf_gamma_P(1e4, 0.14, 6000);
    EXPECT_NE(r.out.find("the integration pieces of --decade-pieces " + warning(covered)), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dfetools
