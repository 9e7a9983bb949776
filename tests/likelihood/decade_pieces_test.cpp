#include "likelihood/decade_pieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <gsl/gsl_cdf.h>

#include "likelihood/likelihood.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

TEST(DecadePieces, OnePiecePerDecadeOnTheSidesOfTheDistribution) {
    struct Case {
        int code;
        double bound;
        std::size_t count;
        IntegrationPiece first, last;
    } cases[] = {
        {6, 1e4, 9, {1, -1e4, -1e3}, {1, -1e-4, -1e-5}},        // deleterious only
        {7, 1e4, 18, {1, -1e4, -1e3}, {1, 1e3, 1e4}},            // both signs
        {6, 3e4, 10, {1, -3e4, -1e4}, {1, -1e-4, -1e-5}},        // the last decade ends at the bound
        {9, 5e-5, 1, {1, -5e-5, -1e-5}, {1, -5e-5, -1e-5}},      // within the first decade
        {22, 1e12, 34, {1, -1e12, -1e11}, {1, 1e11, 1e12}},      // the largest bound fills the storage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " bound " << c.bound);
        const std::vector<IntegrationPiece> p = decade_pieces(c.code, c.bound);
        ASSERT_EQ(p.size(), c.count);
        EXPECT_LE(p.size(), static_cast<std::size_t>(kMaxPieces));
        // Edges are the doubles of the decimal literals, exactly.
        EXPECT_EQ(p.front().a, c.first.a);
        EXPECT_EQ(p.front().b, c.first.b);
        EXPECT_EQ(p.back().a, c.last.a);
        EXPECT_EQ(p.back().b, c.last.b);
        for (std::size_t i = 0; i < p.size(); i++) {
            EXPECT_EQ(p[i].type, 1);
            EXPECT_LT(p[i].a, p[i].b);
            // Contiguous on each side, with the gap (-1e-5, 1e-5) between.
            if (i + 1 < p.size() && (p[i + 1].a < 0 || p[i].b > 0)) {
                EXPECT_EQ(p[i].b, p[i + 1].a);
            }
        }
    }
}

class CoveredWeightTest : public testing::Test {
protected:
    void SetUp() override {
        test::ModelSettings m;
        m.samplesize = 3;
        m.Ne = 20;
        m.THETA = 10;
        set_model(m);
    }
    void TearDown() override { reset_state(); }
};

// The covered weight against the distribution functions: the decades reach
// from 1e-5 to the bound, codes 6 and 9 add their mass below 1e-5, and the
// classes outside the spectrum count as covered. Each piece is a Romberg
// integral to 1e-5 relative, hence the tolerance.
TEST_F(CoveredWeightTest, MatchesTheDistributionFunctionsOverTheDecades) {
    const double e = std::exp(-0.5e-5);  // two-sided exponential of rate 0.5 beyond 1e-5
    struct Case {
        int code;
        double p[3];
        double bound, covered;
    } cases[] = {
        // gamma of shape 0.14 and scale 6000: 1.3% lies beyond 1e4
        {6, {0.14, 6000, 0}, 1e4, gsl_cdf_gamma_P(1e4, 0.14, 6000)},
        {6, {0.14, 6000, 0}, 1e6, gsl_cdf_gamma_P(1e6, 0.14, 6000)},
        {9, {3, 2, 0}, 1e4, gsl_cdf_lognormal_P(1e4, 3, 2)},
        // exponential of rate 0.01 with 0.2 neutral and 0.1 outside
        {12, {0.01, 0.2, 0.1}, 1e4, 0.7 * (std::exp(-1e-7) - std::exp(-100.0)) + 0.2 + 0.1},
        // both sides of the two-sided exponential, and its lethal share
        {22, {0.5, 0.1, 0.2}, 1e4, 0.7 * e + 0.2 * e + 0.1},
        // gamma on both signs: everything from 1e-5 to 1e4 in |gamma|
        {7, {2, 10, 0.3}, 1e4, gsl_cdf_gamma_P(1e4, 2, 10) - gsl_cdf_gamma_P(1e-5, 2, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " bound " << c.bound);
        distrib = c.code;
        for (int d = 0; d < 3; d++) param[d] = c.p[d];
        set_integration_pieces(decade_pieces(c.code, c.bound));
        EXPECT_NEAR(covered_weight(), c.covered, 1e-5 * c.covered);
    }
    // The settings' example pieces (-inf, -1] and [-1, 0] keep well under
    // half of the same gamma distribution.
    distrib = 6;
    param[0] = 0.14, param[1] = 6000;
    set_integration_pieces({{4, 0, -1}, {1, -1, 0}});
    const double w = covered_weight();
    EXPECT_GT(w, 0.3);
    EXPECT_LT(w, 0.45);
}

// The covered weight is the likelihood's own total weight (bin 0 of its
// assembly) plus the nearly neutral share, bit for bit.
TEST_F(CoveredWeightTest, IsTheTotalWeightOfTheLikelihood) {
    distrib = 6;
    num_dims = 2;
    param[0] = 0.3, param[1] = 50;
    set_integration_pieces(decade_pieces(6, 100));
    test::Captured out;
    LL(0);
    const double tot_weight = hesfs[0];
    EXPECT_EQ(covered_weight(), tot_weight + nearly_neutral_share());
    EXPECT_EQ(out.text.rfind(format("tot weight = %lf\t", tot_weight), 0), 0u);
}

}  // namespace
}  // namespace dfe
