// The likelihood of two observed spectra (--neutral-data): the closed form of
// the profiled mutation scale on a hand-worked n = 4 case, and whole runs of
// the program: recovery of known parameters with THETA far from the truth,
// the joint maximum recomputed from the program's own spectra, the neutral
// term against the one-spectrum likelihood, and the refusals.
#include "likelihood/two_spectra.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/likelihood.h"
#include "spectrum/cache.h"
#include "support/model.h"
#include "support/whole_run.h"

namespace dfe {
namespace {

// n = 4, index 0 unused; bin 4 is the divergence bin.
const double kOS[5] = {0, 6, 3, 1, 5};    // observed selected
const double kON[5] = {0, 10, 5, 4, 8};   // observed neutral
const double kES[5] = {0, 2, 1, 0.5, 7};  // selected expectation at THETA
const double kZ[5] = {0, 4, 2, 1.5, 9};   // gamma = 0 row at THETA
const double kR = 2;                      // L_NEUTRAL / L_SELECTED

// S of both Poisson terms at scale a, straight from the definition.
double poisson_S(int n, int fixed_mode, double a) {
    double ES[5], EN[5];
    for (int k = 1; k <= n; k++) {
        ES[k] = a * kES[k];
        EN[k] = a * (kR * kZ[k]);
    }
    return likelihood_score(n, fixed_mode, 1, 0, kOS, ES) + likelihood_score(n, fixed_mode, 1, 0, kON, EN);
}

TEST(TwoSpectra, PoissonScaleIsTheClosedFormWorkedByHand) {
    // fixed 0 and 3 (bins 1..3): a = (10 + 19) / (3.5 + 2 * 7.5) = 58/37;
    // fixed 1 (bins 1..4): a = (15 + 27) / (10.5 + 2 * 16.5) = 28/29.
    struct Case {
        int fixed_mode;
        double a;
        double S;  // the terms written out at that a
    };
    const double a0 = 58.0 / 37, a1 = 28.0 / 29;
    auto term = [](double e, double o) { return e - o * std::log(e); };
    const Case cases[] = {
        {0, a0,
         term(a0 * 2, 6) + term(a0 * 1, 3) + term(a0 * 0.5, 1) + term(a0 * 8, 10) +
             term(a0 * 4, 5) + term(a0 * 3, 4)},
        {1, a1,
         term(a1 * 2, 6) + term(a1 * 1, 3) + term(a1 * 0.5, 1) + term(a1 * 7, 5) +
             term(a1 * 8, 10) + term(a1 * 4, 5) + term(a1 * 3, 4) + term(a1 * 18, 8)},
        // folded: the pair (1, 3), then the middle bin 2
        {3, a0,
         term(a0 * 2.5, 7) + term(a0 * 1, 3) + term(a0 * 11, 14) + term(a0 * 4, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fixed = " << c.fixed_mode);
        TwoSpectraData d;
        d.n = 4;
        d.fixed_mode = c.fixed_mode;
        d.poisson_form = 1;
        d.r = kR;
        d.O_S = kOS;
        d.O_N = kON;
        d.Z = kZ;
        double ES[5], EN[5];
        std::copy(kES, kES + 5, ES);
        const TwoSpectraFit fit = score_two_spectra(d, ES, EN);
        // One division of two sums of a few exactly representable values.
        EXPECT_DOUBLE_EQ(fit.scale, c.a);
        EXPECT_EQ(fit.scale_neutral, fit.scale);
        EXPECT_NEAR(fit.S_selected + fit.S_neutral, c.S, 1e-12);
        for (int k = 1; k <= 4; k++) {
            EXPECT_EQ(ES[k], fit.scale * kES[k]) << "bin " << k;
            EXPECT_EQ(EN[k], fit.scale * (kR * kZ[k])) << "bin " << k;
        }
        // The profile is a maximum of the likelihood along the scale.
        const double S = poisson_S(4, c.fixed_mode, fit.scale);
        EXPECT_LT(S, poisson_S(4, c.fixed_mode, fit.scale * (1 + 1e-4)));
        EXPECT_LT(S, poisson_S(4, c.fixed_mode, fit.scale * (1 - 1e-4)));
    }
}

TEST(TwoSpectra, MultinomialScalesEachSpectrumToItsOwnTotal) {
    TwoSpectraData d;
    d.n = 4;
    d.fixed_mode = 0;
    d.poisson_form = 0;
    d.r = kR;
    d.O_S = kOS;
    d.total_S = 10;
    d.O_N = kON;
    d.total_N = 19;
    d.Z = kZ;
    double ES[5], EN[5], alone[5];
    std::copy(kES, kES + 5, ES);
    std::copy(kES, kES + 5, alone);
    const TwoSpectraFit fit = score_two_spectra(d, ES, EN);
    EXPECT_DOUBLE_EQ(fit.scale, 10 / 3.5);
    EXPECT_DOUBLE_EQ(fit.scale_neutral, 19 / 15.0);
    // The selected term is the one-spectrum likelihood of the SNP file.
    EXPECT_EQ(fit.S_selected, likelihood_score(4, 0, 0, 10, kOS, alone));
    for (int k = 1; k <= 4; k++) EXPECT_EQ(ES[k], alone[k]);

    // Without the selected spectrum the neutral term is all there is, and the
    // selected expectation follows the neutral scale.
    d.with_selected = false;
    std::copy(kES, kES + 5, ES);
    const TwoSpectraFit neutral_only = score_two_spectra(d, ES, EN);
    EXPECT_EQ(neutral_only.S_selected, 0);
    EXPECT_EQ(neutral_only.S_neutral, fit.S_neutral);
    EXPECT_EQ(neutral_only.scale, neutral_only.scale_neutral);
}

// ---- Whole runs ----

using test::reported_spectrum;
using test::RunResult;
using test::RunSetup;
using test::run_program;
using test::slurp;
using test::spectrum_text;
using test::surface_rows;

TEST(TwoSpectraRun, RecoversDemographyDistributionAndThetaWithThetaTwentyTimesOff) {
    // Noise-free data from the program's own model at the truth (THETA 2000,
    // TAU 0.4, OMEGA 0.5), the neutral spectrum for L_NEUTRAL = L_SELECTED / 2;
    // the fit starts from THETA = 100.
    struct Case {
        const char* what;
        std::string truth, grid;
        std::string fit_line;  // "bestOMEGA bestTAU p0 p1"
    } cases[] = {
        {"neutral share and a point mass", "distrib = 2\nP 0.4 0.4 1\nP -10 -10 1\n",
         "distrib = 2\nP 0.2 0.6 2\nP -20 -5 3\n", "0.500000 0.400000 4.000000e-01\t-1.000000e+01\t"},
        {"gamma with its nearly neutral share", "distrib = 6\nP 0.3 0.3 1\nP 20 20 1\nI 4 0 -1\nI 1 -1 0\n",
         "distrib = 6\nP 0.2 0.4 2\nP 10 30 2\nI 4 0 -1\nI 1 -1 0\n",
         "0.500000 0.400000 3.000000e-01\t2.000000e+01\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunSetup truth;
        truth.THETA = 2000;
        truth.read_in_snps = 0;
        truth.demography = "num_epochs = 2\nTAU = 0.4 0.4 1\nOMEGA = 0.5 0.5 1\n";
        truth.neutral = "1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n";
        const RunResult neutral_run = run_program(truth, {});
        ASSERT_EQ(neutral_run.status, 0);
        const std::vector<double> Z = reported_spectrum(neutral_run, 10);
        truth.distribution = c.truth;
        truth.neutral = spectrum_text(Z);
        const RunResult selected_run = run_program(truth, {});
        ASSERT_EQ(selected_run.status, 0);

        RunSetup fit;
        fit.THETA = 100;
        fit.demography = "num_epochs = 2\nTAU = 0.2 0.6 2\nOMEGA = 0.25 1 3\n";
        fit.distribution = c.grid;
        fit.snps = spectrum_text(reported_spectrum(selected_run, 10));
        fit.neutral = spectrum_text(Z, 0.5);
        const RunResult r = run_program(fit, {"--neutral-data", "1000", "500"});
        ASSERT_EQ(r.status, 0) << r.said;
        ASSERT_GE(r.lines.size(), 3u);
        // The options as a checkpoint header keeps them, in the options' order.
        EXPECT_EQ(r.lines[1], "options = --surface surface.tsv --neutral-data 1000 500");
        EXPECT_EQ(r.lines[2], "OMEGA = 0.500000\tTAU = 0.400000");
        EXPECT_EQ(r.lines[3], c.fit_line);
        double theta = 0, theta_N = 0;
        ASSERT_EQ(std::sscanf(r.value("theta = ").c_str(), "%lf\ttheta_N = %lf", &theta, &theta_N), 2);
        // Linear in THETA to the integrations' tolerances (1e-5 relative).
        EXPECT_NEAR(theta, 2000, 2000 * 1e-4);
        EXPECT_NEAR(theta_N, 1000, 1000 * 1e-4);
        // The data are the model's expectation: the warning for a theta far
        // from THETA comes with this fit.
        EXPECT_NE(r.said.find("WARNING: the fitted theta"), std::string::npos);
    }
}

// The grid file rows of a run, by coefficient.
std::map<double, std::vector<double>> grid_rows(const std::string& text, int n) {
    std::istringstream in(text);
    int size = 0;
    long rows = 0;
    in >> size >> rows;
    std::map<double, std::vector<double>> out;
    for (long r = 0; r < rows; r++) {
        std::vector<double> row(static_cast<std::size_t>(n) + 1);
        for (double& v : row) in >> v;
        out[row[0]] = row;
    }
    return out;
}

TEST(TwoSpectraRun, JointMaximumEqualsTheLikelihoodRecomputedFromTheProgramsSpectra) {
    // The spectra of each demographic point come from a run of that point
    // alone, whose output grid file holds every spectrum its search used
    // (gamma = 0 and the point masses). Each surface row of the search over
    // both points is recomputed from them here: E_S = p0 Z + (1 - p0) R(p1),
    // E_N = r Z, the scale in closed form (Poisson) or per spectrum
    // (multinomial), and the joint maximum is the largest of those.
    const double obs_S[6] = {0, 40, 14, 9, 6, 30};
    const double obs_N[6] = {0, 30, 16, 10, 7, 55};
    const double omegas[2] = {0.4, 0.8};
    for (int poisson_form : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "poisson = " << poisson_form);
        RunSetup s;
        s.samplesize = 5;
        s.fixed = 1;
        s.poisson = poisson_form;
        s.THETA = 30;
        s.distribution = "distrib = 2\nP 0.1 0.9 4\nP -8 -2 3\n";
        s.snps = "40 14 9 6 30\n";
        s.neutral = "30 16 10 7 55\n";
        const std::vector<std::string> option = {"--neutral-data", "2000", "3000"};
        std::map<double, std::map<double, std::vector<double>>> spectra;  // by OMEGA, then gamma
        for (double omega : omegas) {
            RunSetup one = s;
            one.output_grids = 1;
            one.demography = format("num_epochs = 2\nTAU = 0.3 0.3 1\nOMEGA = %g %g 1\n", omega, omega);
            const RunResult r = run_program(one, option);
            ASSERT_EQ(r.status, 0) << r.said;
            spectra[omega] = grid_rows(r.files.at("out.grid"), 5);
        }
        s.demography = "num_epochs = 2\nTAU = 0.3 0.3 1\nOMEGA = 0.4 0.8 1\n";
        const RunResult r = run_program(s, option);
        ASSERT_EQ(r.status, 0) << r.said;
        const double ratio = 3000.0 / 2000.0;
        const auto surface = surface_rows(r.files.at("surface.tsv"));
        ASSERT_EQ(surface.size(), 40u);
        double best = -INFINITY;
        std::vector<double> best_row;
        for (const auto& row : surface) {
            // Columns: resample phase OMEGA TAU OMEGA_B TAU_B OMEGA_B2 TAU_B2 p0 p1 theta LL.
            const double omega = row[2], p0 = row[8], p1 = row[9];
            const std::vector<double>& Z = spectra.at(omega).at(0.0);
            const std::vector<double>& R = spectra.at(omega).at(p1);
            double sum_O = 0, sum_E = 0, tot_S = 0, tot_N = 0, sum_ES = 0, sum_EN = 0;
            double ES[6], EN[6];
            for (int k = 1; k <= 5; k++) {
                ES[k] = p0 * Z[k] + (1 - p0) * R[k];
                EN[k] = ratio * Z[k];
                sum_O += obs_S[k] + obs_N[k];
                sum_E += ES[k] + EN[k];
                tot_S += obs_S[k];
                tot_N += obs_N[k];
                sum_ES += ES[k];
                sum_EN += EN[k];
            }
            double LL = 0;
            for (int k = 1; k <= 5; k++) {
                if (poisson_form) {
                    const double a = sum_O / sum_E;
                    LL -= a * ES[k] - obs_S[k] * std::log(a * ES[k]);
                    LL -= a * EN[k] - obs_N[k] * std::log(a * EN[k]);
                } else {
                    LL += obs_S[k] * std::log(ES[k] * tot_S / sum_ES);
                    LL += obs_N[k] * std::log(EN[k] * tot_N / sum_EN);
                }
            }
            const double theta = poisson_form ? 30 * (sum_O / sum_E) : 30 * (tot_S / sum_ES);
            // The grid file holds 13 significant digits of each spectrum.
            EXPECT_NEAR(row[11], LL, 1e-9 * std::fabs(LL)) << "OMEGA " << omega << " p0 " << p0 << " p1 " << p1;
            EXPECT_NEAR(row[10], theta, 1e-9 * theta);
            if (LL > best) {
                best = LL;
                best_row = row;
            }
        }
        EXPECT_EQ(r.lines[2], format("OMEGA = %lf\tTAU = 0.300000", best_row[2]));
        EXPECT_EQ(r.lines[3], format("%lf 0.300000 %e\t%e\t", best_row[2], best_row[8], best_row[9]));
        EXPECT_EQ(r.value("max LL="), format("%f", best));
    }
}

// The gamma = 0 row the program computes at this model, exactly.
std::vector<double> program_neutral_row(int n, double Ne_value, double THETA_value, const History& h) {
    test::ModelSettings m;
    m.samplesize = n;
    m.Ne = Ne_value;
    m.THETA = THETA_value;
    m.fixed = 0;
    test::set_model(m);
    std::vector<double> row(static_cast<std::size_t>(n) + 1);
    DiffusionSolver ds;
    ds.allocate(arsize);
    compute_spectrum_row(0.0, n, h, current_constants(), 5, 0, ds, row.data());
    reset_state();
    return row;
}

TEST(TwoSpectraRun, NeutralTermIsTheOneSpectrumLikelihoodOfANeutralPointMass) {
    // The neutral spectrum alone (no SNP file), L_SELECTED = L_NEUTRAL: the
    // neutral term against today's likelihood of the same file read as the
    // SNP file under distrib 0. With the file holding the program's own row
    // at THETA the scale is exactly 1 and the two are the same double; from
    // THETA / 3 the scale is near 3 and they agree to the integrations'
    // linearity in THETA.
    const History h{0.5, 0.4, 1, 0, 1, 0};
    const std::vector<double> Z = program_neutral_row(10, 40, 300, h);
    for (int poisson_form : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "poisson = " << poisson_form);
        RunSetup one;
        one.poisson = poisson_form;
        one.THETA = 300;
        one.demography = "num_epochs = 2\nTAU = 0.4 0.4 1\nOMEGA = 0.5 0.5 1\n";
        one.snps = spectrum_text(Z);
        one.neutral = spectrum_text(Z);
        const RunResult today = run_program(one, {});
        ASSERT_EQ(today.status, 0) << today.said;

        RunSetup two = one;
        two.read_in_snps = 0;
        const RunResult joint = run_program(two, {"--neutral-data", "7", "7"});
        ASSERT_EQ(joint.status, 0) << joint.said;
        const auto a = surface_rows(today.files.at("surface.tsv"));
        const auto b = surface_rows(joint.files.at("surface.tsv"));
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        // theta: the scale is 1 (under the multinomial, the total of the
        // file over the sum of its bins, which is 1 but for rounding).
        if (poisson_form)
            EXPECT_EQ(b[0][8], 300);
        else
            EXPECT_NEAR(b[0][8], 300, 300 * 1e-14);
        EXPECT_EQ(a[0][8], b[0][9]) << "LL, bit for bit";
        EXPECT_EQ(joint.value("LL terms: "), format("selected = 0.000000\tneutral = %f", a[0][8]));

        two.THETA = 100;
        const RunResult scaled = run_program(two, {"--neutral-data", "7", "7"});
        ASSERT_EQ(scaled.status, 0) << scaled.said;
        const auto c = surface_rows(scaled.files.at("surface.tsv"));
        EXPECT_NEAR(c[0][9], a[0][8], 1e-9 * std::fabs(a[0][8]));
        EXPECT_NEAR(c[0][8], 300, 300 * 1e-5);
    }
}

TEST(TwoSpectraRun, MultinomialResamplesAreScaledToTheirOwnTotals) {
    // In a multinomial bootstrap each resample's expected neutral spectrum
    // sums, over the likelihood's bins, to that resample's own total, which a
    // Poisson draw changes: the sums differ from resample to resample and
    // from the data's total. Scaled to the data's total instead, every
    // resample would sum to it exactly.
    RunSetup s;
    s.poisson = 0;
    s.run_type = 3;
    s.iters = 3;
    s.neutral = "400\n200\n133\n100\n80\n67\n57\n50\n44\n9\n";
    s.snps = "300\n120\n70\n50\n38\n30\n25\n21\n18\n4\n";
    const double data_total = 400 + 200 + 133 + 100 + 80 + 67 + 57 + 50 + 44;  // fixed 0: bins 1..9
    const RunResult r = run_program(s, {"--neutral-data", "2", "1"});
    ASSERT_EQ(r.status, 0) << r.said;
    std::vector<double> sums;
    double sum = 0;
    for (const auto& line : r.lines) {
        int j = 0;
        double v = 0;
        if (std::sscanf(line.c_str(), "expected neutral sfs[%d]=%lf", &j, &v) != 2) continue;
        if (j < s.samplesize) sum += v;
        if (j == s.samplesize) {
            sums.push_back(sum);
            sum = 0;
        }
    }
    ASSERT_EQ(sums.size(), 3u);
    for (double t : sums) EXPECT_GT(std::fabs(t - data_total), 1e-3) << t;
    EXPECT_NE(sums[0], sums[1]);
    EXPECT_NE(sums[1], sums[2]);
}

TEST(TwoSpectraRun, AlphaTakesEZeroFromTheSameNeutralRow) {
    // --alpha beside --neutral-data: E_0 is bin n of the gamma = 0 row at
    // THETA, the row whose r a times is the expected neutral spectrum.
    RunSetup s;
    s.samplesize = 4;
    s.snps = "5 3 2 9\n";
    s.neutral = "8 4 3 12\n";
    const RunResult r = run_program(s, {"--neutral-data", "100", "50", "--alpha", "100", "50"});
    ASSERT_EQ(r.status, 0) << r.said;
    double le0 = 0, gt0 = 0, e0 = 0, theta = 0, theta_N = 0;
    ASSERT_EQ(std::sscanf(r.value("alpha expected: ").c_str(), "E_le0 = %le\tE_gt0 = %le\tE_0 = %le", &le0,
                          &gt0, &e0), 3);
    ASSERT_EQ(std::sscanf(r.value("theta = ").c_str(), "%lf\ttheta_N = %lf", &theta, &theta_N), 2);
    const double bin_n = std::stod(r.value("expected neutral sfs[4]="));
    // a = theta / THETA, r = 0.5; the printed values carry 6 to 7 digits.
    EXPECT_NEAR(e0, bin_n / ((theta / 100) * 0.5), 1e-5 * e0);
    EXPECT_EQ(le0, e0);  // distrib 0: everything at gamma = 0
}

TEST(TwoSpectraRun, RefusalsNameTheCauseAndEndWithStatusOne) {
    struct Case {
        const char* what;
        RunSetup s;
        std::vector<std::string> options;
        std::string message;
    };
    RunSetup base;
    base.samplesize = 4;
    base.snps = "5 3 2 9\n";
    base.neutral = "8 4 3 12\n";
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change, std::vector<std::string> options, std::string message) {
        Case c{what, base, options, message};
        change(c.s);
        if (c.options.empty()) c.options = {"--neutral-data", "100", "50"};
        cases.push_back(c);
    };
    add("a neutral file one number short", [](RunSetup& s) { s.neutral = "8 4 3\n"; }, {},
        "Error: the neutral spectrum file neut.sfs holds 3 numbers; with --neutral-data it must "
        "hold exactly samplesize = 4 numbers\n");
    add("an SNP file with a number too many", [](RunSetup& s) { s.snps = "5 3 2 9 1\n"; }, {},
        "Error: the SNP file snps.sfs holds 5 numbers; with --neutral-data it must hold exactly "
        "samplesize = 4 numbers\n");
    add("text in the neutral file", [](RunSetup& s) { s.neutral = "8 4 x 12\n"; }, {},
        "Error: the neutral spectrum file neut.sfs holds text that is not a number after 2 "
        "numbers; with --neutral-data it must hold exactly samplesize = 4 numbers\n");
    add("no neutral sites", [](RunSetup& s) { s.neutral = "0 0 0 12\n"; }, {},
        "Error: no sites were observed in neutral spectrum file neut.sfs\n");
    add("run type 4", [](RunSetup& s) { s.run_type = 4; s.distribution = "distrib = 4\nP -1 -1 1\nP 0 0 1\n"; }, {},
        "Error: --neutral-data needs a fit: run type 1 or 3\n");
    add("THETA 0", [](RunSetup& s) { s.THETA = 0; }, {},
        "Error: --neutral-data fits theta from THETA: give THETA above 0, near the expected theta "
        "of the selected sites\n");
    add("--alpha with other site numbers", [](RunSetup&) {},
        {"--neutral-data", "100", "50", "--alpha", "100", "60"},
        "Error: --alpha 100 60 and --neutral-data 100 50 give different numbers of sites; give "
        "the same L_SELECTED L_NEUTRAL to both\n");
    add("a site number of 0", [](RunSetup&) {}, {"--neutral-data", "100", "0"},
        "Error: --neutral-data needs two numbers of sites above 0: L_SELECTED L_NEUTRAL\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_program(c.s, c.options);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.said.find(c.message), std::string::npos) << r.said;
    }
}

}  // namespace
}  // namespace dfe
