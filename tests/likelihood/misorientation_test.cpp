#include "likelihood/misorientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/likelihood.h"
#include "likelihood/search.h"
#include "numeric/bytes.h"
#include "numeric/errors.h"
#include "run/bootstrap.h"
#include "run/reset_state.h"
#include "spectrum/cache.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

void set_misid(double lo, double hi, int K) {
    misid_requested = true;
    misid_lo = lo;
    misid_hi = hi;
    misid_steps = K;
    MISID = lo;
}

// n = 4, eps = 0.1: E = (40, 20, 10 | 500) mixes to
//   E'_1 = 0.9*40 + 0.1*10 = 37,  E'_2 = 0.9*20 + 0.1*20 = 20,  E'_3 = 0.9*10 + 0.1*40 = 13,
// bin 4 (divergence) stays 500. Against O = (35, 22, 14 | 480) the scores are,
// from a short script (math.fsum over the terms):
//   Poisson      S = sum_k E'_k - O_k ln E'_k
//   multinomial  S = -sum_k O_k ln(E'_k * total / T),  T = sum of E' over the K bins,
// over K = 3 bins (fixed 0) or K = 4 (fixed 1).
TEST(Misorientation, MixesAndScoresFourChromosomesByHand) {
    struct Case {
        int poisson, fixed;
        double total, S;
    } cases[] = {
        {1, 0, 71, -158.19752796519717},
        {1, 1, 551, -2641.209415207849},
        {0, 0, 71, -229.20463704962606},
        {0, 1, 551, -3192.529660234549},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "poisson " << c.poisson << " fixed " << c.fixed);
        test::ModelSettings m;
        m.samplesize = 4;
        m.poisson = c.poisson;
        m.fixed = c.fixed;
        set_model(m);
        set_misid(0.1, 0.1, 0);
        const double O[5] = {0, 35, 22, 14, 480};
        const double E[5] = {0, 40, 20, 10, 500};
        for (int j = 0; j <= 4; j++) {
            sfs[j] = O[j];
            full_exp_sfs[j] = E[j];
        }
        tot_snps = c.total;
        test::Captured said;
        const double S = score_expected_spectrum(1);
        // The terms are summed in another order than the script's: a few ulps.
        EXPECT_NEAR(S, c.S, 1e-13 * std::fabs(c.S));
        EXPECT_NE(said.text.find("\tmisid=\t0.100000\n"), std::string::npos) << said.text;
        if (c.poisson) {
            const double mixed[5] = {0, 37, 20, 13, 500};
            for (int j = 1; j <= 4; j++) EXPECT_NEAR(full_exp_sfs[j], mixed[j], 1e-14 * mixed[j]);
        }
        reset_state();
    }
}

// The values of the share are computed from their index: the last is HI
// itself where adding up the width would pass it (0.1 added three times is
// 0.30000000000000004), and one interval or one value gives LO alone.
TEST(Misorientation, GridValues) {
    struct Case {
        double lo, hi;
        int K, count;
    } cases[] = {
        {0, 0.3, 3, 4}, {0, 0.1, 10, 11}, {0.01, 0.11, 10, 11}, {0.02, 0.5, 7, 8},
        {0.05, 0.05, 6, 1}, {0.05, 0.2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi << " " << c.K);
        set_misid(c.lo, c.hi, c.K);
        ASSERT_EQ(misid_count(), c.count);
        EXPECT_EQ(misid_searched(), c.count > 1);
        EXPECT_EQ(misid_value(0), c.lo);
        if (c.count > 1) {
            EXPECT_EQ(misid_value(c.K), c.hi);
        }
        for (int k = 1; k < c.count; k++) EXPECT_GT(misid_value(k), misid_value(k - 1));
        reset_state();
    }
}

// A small model whose spectra are cheap: stationary, n = 10, Ne = 100, and
// a neutral mass beside a point mass (code 2): p0 the neutral fraction on
// 0, 0.25 .. 1, p1 the coefficient on -12, -7, -2.
class MisorientedSearch : public testing::Test {
protected:
    void SetUp() override {
        test::ModelSettings m;
        m.samplesize = 10;
        m.THETA = 2000;
        m.fixed = 0;
        m.distrib = 2;
        m.num_dims = 2;
        set_model(m);
        run_type = 1;
        minTAU = maxTAU = 0;
        minp[0] = 0, maxp[0] = 1, step[0] = 4;
        minp[1] = -12, maxp[1] = -2, step[1] = 2;
        param_est_rows = 2;
        param_est = dmatrix(0, 1, 0, num_dims);
    }
    void TearDown() override { reset_state(); }

    // The observed spectrum made by the model at (p0, p1, eps).
    void data_at(double p0, double p1, double eps) {
        param[0] = p0;
        param[1] = p1;
        MISID = eps;
        test::Captured quiet;
        LL(0);
        tot_snps = 0;
        for (int j = 1; j <= samplesize - 1; j++) tot_snps += sfs[j];
    }

    // The rows of the one demographic point: misid value -> highest LL.
    std::map<double, double> misid_profile() {
        surface_filename = "rows";  // keeps the rows in the record; no file is written
        DemographicPoint p;
        p.OMEGA = p.OMEGA_B = p.OMEGA_B2 = 1;
        test::Captured quiet;
        const PointRecord r = compute_point(p, false, true);
        std::map<double, double> best;
        std::istringstream rows(r.surface_rows);
        std::string line;
        while (std::getline(rows, line)) {
            std::vector<double> f;
            std::istringstream words(line.substr(line.find('\t', line.find('\t') + 1) + 1));
            for (double v; words >> v;) f.push_back(v);
            // OMEGA .. TAU_B2, p0, p1, misid, LL
            EXPECT_EQ(f.size(), 10u);
            auto it = best.emplace(f[8], -HUGE_VAL).first;
            if (f[9] > it->second) it->second = f[9];
        }
        return best;
    }
};

// Noise-free data made with eps = 0.05: the search lands on the grid values
// of the truth exactly.
TEST_F(MisorientedSearch, FindsShareAndDistributionOnNoiseFreeData) {
    set_misid(0, 0.2, 4);
    data_at(0.25, -7, misid_value(1));
    ASSERT_EQ(misid_value(1), 0.05);
    test::Captured quiet;
    FindMaxLikelihood(0);
    EXPECT_EQ(param_est[0][0], 0.25);
    EXPECT_EQ(param_est[0][1], -7);
    EXPECT_EQ(param_est[0][2], 0.05);
}

// Poisson noise (the bootstrap generator at its fixed seeds): the profile
// of eps (highest LL at each value) keeps the truth within the 1.92 cut
// and excludes eps = 0.
TEST_F(MisorientedSearch, ProfileOfNoisyDataCoversTheTruth) {
    set_misid(0, 0.2, 20);
    data_at(0.25, -7, 0.05);
    const std::vector<double> exact = sfs;
    resample_sfs(exact);
    const std::map<double, double> profile = misid_profile();
    ASSERT_EQ(profile.size(), 21u);
    double top = -HUGE_VAL;
    for (const auto& [eps, ll] : profile) top = std::fmax(top, ll);
    EXPECT_GE(profile.at(misid_value(5)), top - 1.92);
    EXPECT_LT(profile.at(0.0), top - 1.92);
}

// Scoring every share on one assembly gives the bytes (progress lines and
// surface rows) of assembling the spectrum anew for each share alone: code
// 6 integrates, and its nearly neutral share joins the spectrum before it
// is mixed.
TEST_F(MisorientedSearch, OneAssemblyPerPointGivesTheBytesOfOnePerShare) {
    distrib = 6;
    minp[0] = 1.5, maxp[0] = 2.5, step[0] = 1;
    minp[1] = 2, maxp[1] = 4, step[1] = 1;
    num_pieces = 1;
    int_type[0] = 1, min_int[0] = -40, max_int[0] = 0;
    data_at(2, 3, 0);
    surface_filename = "rows";
    DemographicPoint p;
    p.OMEGA = p.OMEGA_B = p.OMEGA_B2 = 1;
    auto point = [&](std::string* said) {
        test::Captured c;
        const PointRecord r = compute_point(p, false, true);
        *said = c.text;
        return r.surface_rows;
    };
    auto lines = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    };
    set_misid(0, 0.3, 3);
    std::string said_all;
    const std::vector<std::string> rows_all = lines(point(&said_all));
    const std::vector<std::string> progress_all = lines(said_all);
    ASSERT_EQ(rows_all.size(), 16u);  // 2 x 2 distribution points, 4 shares each
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        set_misid(0, 0.3, 3);
        const double share = misid_value(k);
        set_misid(share, share, 0);
        std::string said;
        const std::vector<std::string> rows = lines(point(&said));
        const std::vector<std::string> progress = lines(said);
        ASSERT_EQ(rows.size(), 4u);
        for (std::size_t i = 0; i < 4; i++) {
            EXPECT_EQ(rows[i], rows_all[4 * i + static_cast<std::size_t>(k)]);
            EXPECT_EQ(progress[i], progress_all[4 * i + static_cast<std::size_t>(k)]);
        }
    }
}

// At eps = 0 the spectrum is not touched: the score is that of a run
// without the option, bit for bit.
TEST_F(MisorientedSearch, ZeroShareScoresAsWithoutTheOption) {
    data_at(0.5, -2, 0);
    const std::vector<double> data = sfs;
    data_at(0.25, -7, 0);
    sfs = data;
    test::Captured quiet;
    const double without = LL(1);
    set_misid(0, 0, 0);
    const double with = LL(1);
    EXPECT_TRUE(same_bits(with, without));
}

}  // namespace
}  // namespace dfe
