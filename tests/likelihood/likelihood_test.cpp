#include "likelihood/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "likelihood/romberg.h"
#include "numeric/errors.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "spectrum/cache.h"
#include "support/model.h"

namespace dfe {
namespace {

// A tiny spectrum (index 0 unused): observed O and expected E for n <= 5.
// The reference values below were worked out from the definitions with a
// short script (math.fsum over the terms, natural logarithms):
//   Poisson      S = sum_k E_k - O_k ln E_k
//   multinomial  S = -sum_k O_k ln(E_k * total / T),  T = sum over the K bins
//   folded       bins k and n-k paired, the middle bin of an even n alone.
const double kO[6] = {0, 3, 1, 2, 4, 7};
const double kE[6] = {0, 2.0, 1.5, 0.5, 1.0, 6.0};

TEST(LikelihoodScore, PoissonMultinomialAndFoldedAgreeWithHandValues) {
    struct Case {
        int n, fixed, poisson;
        double total;  // sum of O over the likelihood bins
        double S;
        std::vector<double> rescaled;  // E[1..n] after the call (multinomial)
    } cases[] = {
        {5, 1, 1, 17, -2.6409285732644947, {}},  // K = 5
        {5, 2, 1, 17, -2.6409285732644947, {}},  // fixed 2 also uses bin n
        {5, 0, 1, 10, 3.9013877113318904, {}},   // K = 4: bin 5 left out
        {5, 1, 0, 17, -21.041335784647867,
         {3.090909090909091, 2.3181818181818183, 0.7727272727272727, 1.5454545454545454,
          9.272727272727273}},
        // fixed 0: T over bins 1..4 only, but bin 5 is rescaled as well
        {5, 0, 0, 10, -8.030084094267563, {4.0, 3.0, 1.0, 2.0, 12.0}},
        {5, 3, 1, 10, -4.769727562356604, {}},  // pairs (1,4), (2,3)
        {5, 3, 0, 10, -16.701199367956058, {4.0, 3.0, 1.0, 2.0, 12.0}},
        {4, 3, 1, 6, -0.9869187674789399, {}},  // pair (1,3), middle bin 2
        {4, 3, 0, 6, -7.419709416127926, {3.0, 2.25, 0.75, 1.5}},
        {2, 3, 1, 3, -0.07944154167983575, {}},  // the middle bin 1 alone
        {3, 3, 1, 4, -1.5110518739814722, {}},   // the pair (1, 2) alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " fixed=" << c.fixed
                                        << " poisson=" << c.poisson);
        double E[6];
        std::copy(kE, kE + 6, E);
        const double S = likelihood_score(c.n, c.fixed, c.poisson, c.total, kO, E);
        EXPECT_NEAR(S, c.S, 1e-13);
        for (std::size_t k = 0; k < c.rescaled.size(); k++)
            EXPECT_NEAR(E[k + 1], c.rescaled[k], 1e-14) << "bin " << k + 1;
        if (c.poisson) {
            for (int k = 1; k <= c.n; k++) EXPECT_EQ(E[k], kE[k]) << "Poisson rescaled bin " << k;
        }
    }
}

// IEEE values pass through: E = 0 with O > 0 is +inf, E = 0 with O = 0 NaN.
TEST(LikelihoodScore, EmptyExpectedBinsGiveInfinityOrNaN) {
    const double O[3] = {0, 1, 0};
    double E[3] = {0, 0.0, 1.0};
    EXPECT_EQ(likelihood_score(2, 0, 1, 1, O, E), INFINITY);
    const double O0[3] = {0, 0, 0};
    double E0[3] = {0, 0.0, 1.0};
    EXPECT_TRUE(std::isnan(likelihood_score(2, 0, 1, 0, O0, E0)));
}

class LLTest : public testing::Test {
protected:
    void SetUp() override {
        test::ModelSettings m;
        m.samplesize = 5;
        set_model(m);
        for (int k = 1; k <= 5; k++) sfs[k] = kO[k];
        tot_snps = 17;
    }
    void TearDown() override { reset_state(); }
};

// A point mass: hesfs is weight 1 times the cached row, the progress line
// carries the parameter point and -S, and the result is the score of the row.
TEST_F(LLTest, PointMassUsesTheCachedRowOfItsCoefficient) {
    distrib = 1;
    num_dims = 1;
    param[0] = -2;
    test::Captured out;
    const double S = LL(1);
    ASSERT_EQ(iter, 1);
    const double* row = esfs.row(0);
    EXPECT_EQ(row[0], -2.0);
    EXPECT_EQ(hesfs[0], 1.0);
    std::vector<double> E(row, row + 6);
    for (int k = 1; k <= 5; k++) EXPECT_EQ(full_exp_sfs[k], row[k]);
    EXPECT_EQ(S, likelihood_score(5, 1, 1, 17, kO, E.data()));
    EXPECT_EQ(out.text, format("tot weight = 1.000000\t1.000000\t0.000000\t1.000000\t0.000000\t"
                               "-2.000000\t0.000000\tLL=\t0.000000\t%lf\n",
                               -S));
    for (int k = 1; k <= 5; k++) EXPECT_EQ(sfs[k], kO[k]);  // flag 1 leaves the data alone
}

// The neutral point mass of a stationary population: E_j close to THETA / j
// (the grid of Ne = 100 costs about a percent), bin n adding the divergence
// term (2 tdiv - TAU) THETA / 2 = 500.
TEST_F(LLTest, NeutralSpectrumIsCloseToThetaOverJ) {
    distrib = 0;
    test::Captured out;
    LL(0);
    for (int j = 1; j < 5; j++) EXPECT_NEAR(sfs[j], 100.0 / j, 0.02 * 100.0 / j) << "bin " << j;
    EXPECT_NEAR(sfs[5], 100.0 / 5 + 500.0, 0.5);
}

TEST_F(LLTest, FlagZeroCopiesTheSpectrumAndPrintsMinusZero) {
    distrib = 1;
    param[0] = -1;
    sfs[0] = 123;  // entry 0 is not a bin and is never written
    test::Captured out;
    EXPECT_EQ(LL(0), 0.0);
    EXPECT_EQ(sfs[0], 123.0);
    for (int k = 1; k <= 5; k++) EXPECT_EQ(sfs[k], full_exp_sfs[k]);
    EXPECT_NE(sfs[1], kO[1]);
    const std::string tail = "LL=\t0.000000\t-0.000000\n";
    EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail) << out.text;
}

// Code 13 with p0 + p1 + p2 > 1 sets every hesfs entry to 1 and evaluates no
// coefficient: Poisson S = K (each term 1 - O ln 1), multinomial expected
// values tot_snps / K in every bin.
TEST_F(LLTest, Code13OverfullMassesGiveUnitSpectrum) {
    distrib = 13;
    num_dims = 4;
    param[0] = 0.5, param[1] = 0.4, param[2] = 0.2, param[3] = 3;
    struct Case {
        int fixed, poisson;
        double total;
        double S;
        double each;  // every full_exp_sfs[1..5]
    } cases[] = {
        {1, 1, 17, 5.0, 1.0},
        {0, 1, 10, 4.0, 1.0},
        // -sum_k O_k ln(17/5) = -17 ln 3.4
        {1, 0, 17, -17 * std::log(3.4), 17.0 / 5},
        // K = 4, tot 10: -10 ln 2.5, bin 5 rescaled too
        {0, 0, 10, -10 * std::log(2.5), 10.0 / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fixed=" << c.fixed << " poisson=" << c.poisson);
        fixed = c.fixed;
        poisson = c.poisson;
        tot_snps = c.total;
        test::Captured out;
        EXPECT_NEAR(LL(1), c.S, 1e-12);
        EXPECT_EQ(out.text.rfind("tot weight = 1.000000\t", 0), 0u);
        for (int k = 1; k <= 5; k++) EXPECT_NEAR(full_exp_sfs[k], c.each, 1e-14);
        EXPECT_EQ(iter, 0);
    }
}

// Code 5 is the normal class of weight p2 (code 4 scaled) plus 1 - p2 that
// only enters the total weight.
TEST_F(LLTest, Code5AddsTheOutsideClassToTheTotalWeightOnly) {
    num_pieces = 1;
    int_type[0] = 1;
    min_int[0] = -12, max_int[0] = 2;
    param[0] = -5, param[1] = 1, param[2] = 0.3;
    test::Captured out;
    distrib = 4;
    LL(0);
    std::vector<double> normal(hesfs, hesfs + 6);
    EXPECT_NEAR(normal[0], 1.0, 1e-5);  // the normal density integrates to 1
    distrib = 5;
    LL(0);
    EXPECT_NEAR(hesfs[0], 0.3 * normal[0] + 0.7, 1e-12);
    for (int k = 1; k <= 5; k++) EXPECT_NEAR(hesfs[k], 0.3 * normal[k], 1e-12 * normal[k]) << k;
}

// Codes 6 and 9 add c * neut_exp_sfs, c the mass below 1e-5 in magnitude.
// With no integration piece hesfs is 0, so full_exp_sfs = c * neut_exp_sfs.
// c from the series of the regularised incomplete gamma function
// (shape 0.3, scale 100) and from 0.5 erfc for the lognormal (2, 3).
TEST_F(LLTest, GammaAndLognormalAddTheirNearlyNeutralMass) {
    num_pieces = 0;
    struct Case {
        int code;
        double p0, p1, c;
    } cases[] = {
        {6, 0.3, 100, 0.008850742644443417},
        {9, 2.0, 3.0, 3.329470870653158e-06},
        {7, 0.3, 100, 0.0},  // other codes add nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        distrib = c.code;
        param[0] = c.p0, param[1] = c.p1, param[2] = 0.5;
        test::Captured out;
        LL(0);
        EXPECT_EQ(out.text.rfind("tot weight = 0.000000\t", 0), 0u);
        for (int k = 1; k <= 5; k++)
            EXPECT_NEAR(full_exp_sfs[k], c.c * neut_exp_sfs[k], 1e-13 * neut_exp_sfs[k]) << k;
    }
}

}  // namespace
}  // namespace dfe
