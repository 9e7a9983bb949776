// --alpha on whole runs: hand-worked one-epoch fits, the bootstrap line, the
// refusals, and the other outputs left as they were.
//
// The fixtures make bin n of every coefficient a closed form: with one epoch
// (TAU = 0) the solver takes no step, so bin n is the sampled fixed mass of
// the equilibrium density plus the divergence term
//     F(gamma) = tdiv THETA phi(gamma OMEGA),  phi(g) = 2g / (1 - exp(-2g)),
// phi(0) = 1. With tdiv = 1e7 the sampled part (below THETA) is less than
// 1e-6 of F, so E_le0 / E_0 and E_gt0 / E_0 are the weighted sums (or
// integrals) of phi over the two sides.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


namespace dfe {
namespace {

double phi(double g) { return g == 0 ? 1 : 2 * g / (1 - std::exp(-2 * g)); }

struct Record {
    double alpha = NAN, omega_a = NAN, share = NAN;
    double O_N = NAN, O_S = NAN, L_N = NAN, L_S = NAN;
    double E_le0 = NAN, E_gt0 = NAN, E_0 = NAN;
};

struct AlphaRun {
    int status = -1;
    std::string said;
    std::vector<std::string> lines;  // of the output file
    std::vector<Record> records;
    double best_OMEGA = NAN;
    double last_bin = NAN;  // the last "expected sfs[4]" record

    // The lines of the output file that are not the alpha records.
    std::vector<std::string> other_lines() const {
        std::vector<std::string> v;
        for (const auto& l : lines)
            if (l.rfind("alpha", 0) != 0) v.push_back(l);
        return v;
    }
};

struct Fixture {
    int fixed = 0;
    int run_type = 1;
    int iters = 1;
    std::string demography = "num_epochs = 1\n";
    std::string distribution;  // distrib, P and I lines
    std::string snps = "9 4 2 1500\n";
    std::string neutral = "12 6 4 1000\n";
    int read_in_snps = 1;
};

// Runs dfescan [options] settings out [snps] neutral in a folder of its own.
AlphaRun run_alpha(const Fixture& f, const std::vector<std::string>& options) {
    std::string name = (std::filesystem::temp_directory_path() / "dfescan-alpha-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(name.data());
    std::ofstream(dir / "settings.txt")
        << "fixed = " << f.fixed << "\npoisson = 1\nsamplesize = 4\nNe = 20\nTHETA = 1\ntdiv = 1e7\n"
        << f.demography << f.distribution << "read_in_snps = " << f.read_in_snps
        << "\nrun_type = " << f.run_type << "\ninput_grids = 0\noutput_grids = 0\nnum_iters = " << f.iters
        << "\n";
    std::ofstream(dir / "snps.sfs") << f.snps;
    std::ofstream(dir / "neut.sfs") << f.neutral;
    std::string cmd = DFESCAN_BINARY;
    for (const auto& o : options) cmd += " " + o;
    cmd += " " + (dir / "settings.txt").string() + " " + (dir / "out.txt").string();
    if (f.read_in_snps) cmd += " " + (dir / "snps.sfs").string();
    cmd += " " + (dir / "neut.sfs").string() + " >" + (dir / "stdout.txt").string() + " 2>/dev/null";
    AlphaRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    {
        std::ifstream said(dir / "stdout.txt");
        std::stringstream text;
        text << said.rdbuf();
        r.said = text.str();
        // The folder differs from run to run.
        for (std::size_t at; (at = r.said.find(dir.string())) != std::string::npos;)
            r.said.replace(at, dir.string().size(), "DIR");
    }
    std::ifstream in(dir / "out.txt");
    for (std::string line; std::getline(in, line);) {
        r.lines.push_back(line);
        Record rec;
        double a, b;
        if (std::sscanf(line.c_str(), "alpha = %lf omega_a = %lf adaptive_share = %lf", &rec.alpha,
                        &rec.omega_a, &rec.share) == 3) {
            r.records.push_back(rec);
        } else if (!r.records.empty() &&
                   std::sscanf(line.c_str(), "alpha counts: O_N = %lf O_S = %lf L_N = %lf L_S = %lf",
                               &r.records.back().O_N, &r.records.back().O_S, &r.records.back().L_N,
                               &r.records.back().L_S) == 4) {
        } else if (!r.records.empty() &&
                   std::sscanf(line.c_str(), "alpha expected: E_le0 = %le E_gt0 = %le E_0 = %le",
                               &r.records.back().E_le0, &r.records.back().E_gt0,
                               &r.records.back().E_0) == 3) {
        } else if (std::sscanf(line.c_str(), "expected sfs[4]=%lf", &a) == 1) {
            r.last_bin = a;
        } else if (std::sscanf(line.c_str(), "%lf %lf ", &a, &b) == 2 && line.find('=') == std::string::npos) {
            r.best_OMEGA = a;  // the fit line: bestOMEGA bestTAU ...
        }
    }
    std::filesystem::remove_all(dir);
    return r;
}

const std::vector<std::string> kAlpha = {"--alpha", "3000", "1000"};

// alpha = 1 - (O_S L_N E_le0) / (O_N L_S E_0) with O_S = 1000, L_N = 3000,
// L_S = 1000; omega_a = alpha (O_N / L_N) / (O_S / L_S).
double expected_alpha(double O_N, double r_le) { return 1 - (1000.0 * 3000 * r_le) / (O_N * 1000); }
double expected_omega(double O_N, double alpha) { return alpha * (O_N / 3000) / (1000.0 / 1000); }

TEST(AdaptiveSubstitutions, HandWorkedOneEpochFits) {
    // Catalan's constant; trigamma(1/4) = pi^2 + 8G.
    const double G = 0.915965594177219015;
    const double psi1_quarter = M_PI * M_PI + 8 * G;
    struct Case {
        const char* what;
        std::string distribution;
        std::string snps;
        double O_N;
        double r_le, r_gt;  // E_le0 / E_0 and E_gt0 / E_0
        double tol;         // of the ratios: printing, or the Romberg tolerance
    };
    const Case cases[] = {
        // One mass at gamma = -1: phi(-1) = 2 / (e^2 - 1). The cache holds
        // no neutral row: E_0 is computed apart.
        {"type 1", "distrib = 1\nP -1 -1 1\n", "9 4 2 1500\n", 1500, 2 / (std::exp(2.0) - 1), 0,
         1e-5},
        // 0.3 at 0, 0.7 at -2: 0.3 + 0.7 phi(-2), phi(-2) = 4 / (e^4 - 1).
        {"type 2", "distrib = 2\nP 0.3 0.3 1\nP -2 -2 1\n", "9 4 2 1500\n", 1500,
         0.3 + 0.7 * 4 / (std::exp(4.0) - 1), 0, 1e-5},
        // 0.6 at 0 and 0.05 at +3: E_le0 / E_0 = 0.6, E_gt0 / E_0 = 0.05 phi(3).
        {"type 17", "distrib = 17\nP 0.6 0.6 1\nP 3 3 1\nP 0.05 0.05 1\n", "9 4 2 3000\n", 3000, 0.6,
         0.05 * 6 / (1 - std::exp(-6.0)), 1e-5},
        // Two-sided exponential, rate 0.5, no lethal class, beneficial share
        // 0.2, over [-40, 0] and [0, 40] (the tails beyond hold 4e-8 of it,
        // and smooth integrands keep the Romberg estimate honest). With
        // x = |gamma| and
        // 2x / (e^(2x) - 1) = sum_k 2x e^(-2kx):
        //   E_le0 / E_0 = int 0.4 e^(-x/2) 2x / (e^(2x) - 1) dx
        //               = 0.8 sum_{k>=1} 1/(2k + 1/2)^2 = 0.2 trigamma(5/4)
        //   E_gt0 / E_0 = int 0.1 e^(-x/2) 2x / (1 - e^(-2x)) dx
        //               = 0.2 sum_{k>=0} 1/(2k + 1/2)^2 = 0.05 trigamma(1/4)
        // and trigamma(5/4) = trigamma(1/4) - 16.
        {"type 22 over two pieces", "distrib = 22\nP 0.5 0.5 1\nP 0 0 1\nP 0.2 0.2 1\nI 1 -40 0\nI 1 0 40\n",
         "9 4 2 3000\n", 3000, 0.2 * (psi1_quarter - 16), 0.05 * psi1_quarter, 1e-4},
    };
    double first_E_0 = NAN;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.distribution = c.distribution;
        f.snps = c.snps;
        const AlphaRun r = run_alpha(f, kAlpha);
        ASSERT_EQ(r.status, 0) << r.said;
        ASSERT_EQ(r.records.size(), 1u);
        const Record& e = r.records[0];
        EXPECT_EQ(e.O_N, c.O_N);
        EXPECT_EQ(e.O_S, 1000);
        EXPECT_EQ(e.L_N, 3000);
        EXPECT_EQ(e.L_S, 1000);
        // E_0 = tdiv THETA, up to the sampled part (below 1e-6 of it); the
        // same whether the fit's cache held the neutral row (types 2, 17) or
        // it was computed apart (types 1, 22).
        EXPECT_NEAR(e.E_0, 1e7, 10);
        if (std::isnan(first_E_0)) first_E_0 = e.E_0;
        EXPECT_EQ(e.E_0, first_E_0);
        EXPECT_NEAR(e.E_le0 / e.E_0, c.r_le, c.tol * c.r_le);
        EXPECT_NEAR(e.E_gt0 / e.E_0, c.r_gt, c.tol * c.r_gt);
        // The two sides make up the fitted bin n (Poisson: not rescaled).
        EXPECT_NEAR(e.E_le0 + e.E_gt0, r.last_bin, 2e-6 * r.last_bin);
        // The record prints six decimals.
        const double alpha = expected_alpha(c.O_N, c.r_le);
        EXPECT_NEAR(e.alpha, alpha, 1e-6 + 3 * c.tol * c.r_le);
        EXPECT_NEAR(e.omega_a, expected_omega(c.O_N, alpha), 1e-6 + 3 * c.tol * c.r_le);
        EXPECT_NEAR(e.share, c.r_gt / (c.r_le + c.r_gt), 1e-6 + 3 * c.tol);
        EXPECT_EQ(r.said.find("WARNING: alpha"), std::string::npos);  // fixed 0
    }
}

// Codes 6 and 9 take the mass of |gamma| below 1e-5 as neutral and add
// c * (neutral bin n) to bin n: that share is not adaptive. For shape 0.5
// and scale 10, c = P(5 Z^2 < 1e-5) = erf(1e-3), so raising the neutral bin n
// from 1e7 to 2e7 raises E_le0 by erf(1e-3) * 1e7 = 11283.8 (the printing
// precision of E_le0 is about 5).
TEST(AdaptiveSubstitutions, NearlyNeutralShareIsNotAdaptive) {
    std::vector<double> le0;
    for (const char* neutral : {"12 6 4 1e7\n", "12 6 4 2e7\n"}) {
        SCOPED_TRACE(neutral);
        Fixture f;
        f.distribution = "distrib = 6\nP 0.5 0.5 1\nP 10 10 1\nI 4 0 -1\nI 1 -1 0\n";
        f.neutral = neutral;
        const AlphaRun r = run_alpha(f, kAlpha);
        ASSERT_EQ(r.status, 0) << r.said;
        ASSERT_EQ(r.records.size(), 1u);
        EXPECT_EQ(r.records[0].E_gt0, 0);
        EXPECT_NEAR(r.records[0].E_le0, r.last_bin, 2e-6 * r.last_bin);
        le0.push_back(r.records[0].E_le0);
    }
    EXPECT_NEAR(le0[1] - le0[0], std::erf(1e-3) * 1e7, 20);
}

// A searched demography: the record belongs to the best OMEGA, for the
// split and for the neutral row (phi(gamma OMEGA) with that OMEGA).
TEST(AdaptiveSubstitutions, RecordBelongsToTheBestDemography) {
    Fixture f;
    f.demography = "num_epochs = 2\nTAU = 0 0 1\nOMEGA = 1 3 2\n";
    f.distribution = "distrib = 1\nP -1 -1 1\n";
    f.snps = "1 0.5 0.3 1500\n";
    const AlphaRun r = run_alpha(f, kAlpha);
    ASSERT_EQ(r.status, 0) << r.said;
    ASSERT_EQ(r.records.size(), 1u);
    // The best point is the middle one, so the rows of the search's last
    // point (OMEGA 3) would give another value.
    const double omega = r.best_OMEGA;
    EXPECT_EQ(omega, 2);
    // E_0 = tdiv THETA whatever OMEGA is; E_le0 = phi(-OMEGA) of it.
    EXPECT_NEAR(r.records[0].E_le0 / r.records[0].E_0, phi(-omega), 1e-5 * phi(-omega));
}

// Three resamples of the type 1 fit: each record carries its resample's
// bin n; the last line gives the mean and, for N = 3, the interval
// ((x0 + x1)/2, (x1 + x2)/2) of the sorted values, as the table does.
TEST(AdaptiveSubstitutions, BootstrapRecordsAndSummary) {
    Fixture f;
    f.run_type = 3;
    f.iters = 3;
    f.distribution = "distrib = 1\nP -1 -1 1\n";
    const AlphaRun r = run_alpha(f, kAlpha);
    ASSERT_EQ(r.status, 0) << r.said;
    ASSERT_EQ(r.records.size(), 3u);
    const double r_le = 2 / (std::exp(2.0) - 1);
    std::vector<double> alphas, omegas, draws;
    for (const auto& e : r.records) {
        EXPECT_EQ(e.O_N, std::floor(e.O_N));  // a Poisson draw around 1500
        EXPECT_NEAR(e.O_N, 1500, 200);
        EXPECT_EQ(e.O_S, 1000);
        EXPECT_NEAR(e.alpha, expected_alpha(e.O_N, r_le), 2e-6);
        EXPECT_NEAR(e.omega_a, expected_omega(e.O_N, e.alpha), 2e-6);
        alphas.push_back(e.alpha);
        omegas.push_back(e.omega_a);
        draws.push_back(e.O_N);
    }
    std::sort(draws.begin(), draws.end());
    EXPECT_NE(draws.front(), draws.back());
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2].rfind("0\t", 0), 0u);  // the table's row of p0
    double am, alo, ahi, wm, wlo, whi;
    ASSERT_EQ(std::sscanf(r.lines.back().c_str(),
                          "alpha mean = %lf 95%% C.I. = (%lf, %lf) omega_a mean = %lf 95%% C.I. = "
                          "(%lf, %lf)",
                          &am, &alo, &ahi, &wm, &wlo, &whi),
              6)
        << r.lines.back();
    for (auto* v : {&alphas, &omegas}) std::sort(v->begin(), v->end());
    EXPECT_NEAR(am, (alphas[0] + alphas[1] + alphas[2]) / 3, 2e-6);
    EXPECT_NEAR(alo, (alphas[0] + alphas[1]) / 2, 2e-6);
    EXPECT_NEAR(ahi, (alphas[1] + alphas[2]) / 2, 2e-6);
    EXPECT_NEAR(wm, (omegas[0] + omegas[1] + omegas[2]) / 3, 2e-6);
    EXPECT_NEAR(wlo, (omegas[0] + omegas[1]) / 2, 2e-6);
    EXPECT_NEAR(whi, (omegas[1] + omegas[2]) / 2, 2e-6);
}

// With --alpha every other line of the output file and of the progress is
// what the run writes without it; fixed 1 adds one warning per record.
TEST(AdaptiveSubstitutions, OtherOutputsUnchanged) {
    Fixture f;
    f.fixed = 1;
    f.demography = "num_epochs = 2\nTAU = 0 0.2 1\nOMEGA = 1 1 1\n";
    f.distribution = "distrib = 2\nP 0.1 0.5 2\nP -2 -2 1\n";
    const AlphaRun plain = run_alpha(f, {"--threads", "2"});
    const AlphaRun with = run_alpha(f, {"--alpha", "3000", "1000", "--threads", "2"});
    ASSERT_EQ(plain.status, 0) << plain.said;
    ASSERT_EQ(with.status, 0) << with.said;
    EXPECT_TRUE(plain.records.empty());
    EXPECT_EQ(with.records.size(), 1u);
    EXPECT_EQ(with.other_lines(), plain.lines);
    const std::string warning =
        "WARNING: alpha comes from a fit that used the divergence bin (fixed = 1), which has already "
        "pulled it toward the observed divergence; the usual estimate leaves bin n out (fixed = 0)\n";
    std::string said = with.said;
    const auto at = said.find(warning);
    ASSERT_NE(at, std::string::npos) << said;
    said.erase(at, warning.size());
    // Only the elapsed time differs.
    auto timeless = [](std::string s) { return s.substr(0, s.find("Total time was")); };
    EXPECT_EQ(timeless(said), timeless(plain.said));
}

TEST(AdaptiveSubstitutions, Refusals) {
    struct Case {
        const char* what;
        std::string distribution;
        int run_type, read_in_snps;
        std::string message;
    };
    const std::string split =
        "; split it into pieces that end at 0\n";
    const Case cases[] = {
        {"midpnt across 0", "distrib = 22\nP 0.5 0.5 1\nP 0 0 1\nP 0.2 0.2 1\nI 4 0 -1\nI 1 -1 1\n", 1, 1,
         "Error: --alpha splits the distribution at gamma = 0, but integration piece 2 (midpnt over "
         "[-1.000000, 1.000000]) straddles 0" + split},
        {"midexp from below 0", "distrib = 22\nP 0.5 0.5 1\nP 0 0 1\nP 0.2 0.2 1\nI 3 -2 0\n", 1, 1,
         "Error: --alpha splits the distribution at gamma = 0, but integration piece 1 (midexp over "
         "[-2.000000, inf)) straddles 0" + split},
        {"midexpN to above 0", "distrib = 4\nP -3 -3 1\nP 0 2 2\nI 4 0 3\n", 3, 1,
         "Error: --alpha splits the distribution at gamma = 0, but integration piece 1 (midexpN over "
         "(-inf, 3.000000]) straddles 0" + split},
        {"no fit without SNPs", "distrib = 1\nP -1 -1 1\n", 1, 0,
         "Error: --alpha needs a fit: run type 1 with an SNP file, or run type 3\n"},
        {"no fit in simulated data", "distrib = 4\nP -3 -3 1\nP 1 1 1\nI 1 -5 0\n", 4, 0,
         "Error: --alpha needs a fit: run type 1 with an SNP file, or run type 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.distribution = c.distribution;
        f.run_type = c.run_type;
        f.read_in_snps = c.read_in_snps;
        const AlphaRun r = run_alpha(f, kAlpha);
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.said.size(), c.message.size());
        EXPECT_EQ(r.said.substr(r.said.size() - c.message.size()), c.message);
        EXPECT_EQ(r.said.find("LL="), std::string::npos);  // refused before the search
    }
    // A distribution that integrates no piece is not refused for one.
    Fixture f;
    f.distribution = "distrib = 4\nP -3 -3 1\nP 0 0 1\nI 1 -1 1\n";
    EXPECT_EQ(run_alpha(f, kAlpha).status, 0);
}

}  // namespace
}  // namespace dfe
