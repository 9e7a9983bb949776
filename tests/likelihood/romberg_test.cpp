#include "likelihood/romberg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

// Integrands are plain function pointers; each call is counted so that a test
// can tell at which stage an integration ended (stages 1..m cost 3^(m-1)
// evaluations in all).
long calls = 0;
double quadratic(double x) { return ++calls, 3 * x * x + 2 * x + 1; }
double inverse_square(double x) { return ++calls, 1 / (x * x); }
double exp_minus(double x) { return ++calls, std::exp(-x); }
double exp_plus(double x) { return ++calls, std::exp(x); }
double zero(double) { return ++calls, 0.0; }
double seven(double) { return ++calls, 7.0; }
double root(double x) { return ++calls, std::sqrt(x); }
double centred_root(double x) { return ++calls, 1e-6 * (std::sqrt(x) - 2.0 / 3.0); }
double not_a_number(double) { return ++calls, std::numeric_limits<double>::quiet_NaN(); }

constexpr long kStage5Calls = 81;  // 1 + 2 + 6 + 18 + 54

// Every stage is exact on these integrands in its own variable (a quadratic
// under midpnt: the midpoint error is a finite series in h^2 that the
// five-point extrapolation removes; the other three transform to a constant),
// so each integration ends at stage 5 with the closed form to rounding.
TEST(Romberg, EachStageIntegratesItsClosedFormAtStageFive) {
    struct Case {
        const char* name;
        Integrand f;
        Stage stage;
        double a, b;
        double exact;
    } cases[] = {
        // int_0^2 3x^2 + 2x + 1 dx = 8 + 4 + 2
        {"midpnt quadratic", quadratic, midpnt, 0.0, 2.0, 14.0},
        // int_1^4 x^-2 dx = 1/1 - 1/4; the same over [-4, -1]
        {"midinf 1/x^2", inverse_square, midinf, 1.0, 4.0, 0.75},
        {"midinf 1/x^2 negative", inverse_square, midinf, -4.0, -1.0, 0.75},
        // int_a^inf e^-x dx = e^-a; b is ignored
        {"midexp e^-x", exp_minus, midexp, 0.5, 99.0, std::exp(-0.5)},
        // int_-inf^b e^x dx = e^b; a is ignored
        {"midexpN e^x", exp_plus, midexpN, -99.0, -1.5, std::exp(-1.5)},
        // a constant: (b - a) * 7
        {"midpnt constant", seven, midpnt, -3.0, 2.0, 35.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        max_eps = 0;
        calls = 0;
        const double v = qromo1(c.f, c.stage, c.a, c.b);
        EXPECT_NEAR(v, c.exact, 64 * std::numeric_limits<double>::epsilon() * c.exact);
        EXPECT_EQ(calls, kStage5Calls);
        // Ended by the relative test: max_eps holds |dss|, of rounding size.
        EXPECT_LE(max_eps, 1e-12);
    }
}

TEST(Romberg, ZeroIntegrandEndsAtStageFiveWithoutRaisingMaxEps) {
    max_eps = 0;
    calls = 0;
    EXPECT_EQ(qromo1(zero, midpnt, -10.0, 3.0), 0.0);
    EXPECT_EQ(calls, kStage5Calls);
    EXPECT_EQ(max_eps, 0.0);
}

// max_eps records |dss| of integrations that end by the relative test or at
// the stage limit, only ever grows, and is left alone by the absolute test.
// Reference values from a separate transcription of the stages and of
// Neville's extrapolation (a short script, double precision throughout).
TEST(Romberg, MaxEpsFollowsTheWayAnIntegrationEnds) {
    // sqrt on [0, 1]: relative test at stage 5, ss = 0.6667040564977134,
    // dss = -2.393198083705714e-08 (the h^1.5 error term is not removed by
    // the h^2 extrapolation, hence the distance from 2/3).
    max_eps = 0;
    calls = 0;
    const double v = qromo1(root, midpnt, 0.0, 1.0);
    EXPECT_EQ(calls, kStage5Calls);
    EXPECT_NEAR(v, 0.6667040564977134, 1e-14);
    EXPECT_NEAR(max_eps, 2.393198083705714e-08, 1e-15);

    // 1e-6 (sqrt x - 2/3) integrates to 0: at stage 5 ss = 3.7389831e-11 and
    // |dss| = 2.39e-14, which fails the relative test and passes the absolute
    // one (1e-10).
    max_eps = 0;
    calls = 0;
    const double t = qromo1(centred_root, midpnt, 0.0, 1.0);
    EXPECT_EQ(calls, kStage5Calls);
    EXPECT_NEAR(t, 3.738983104662568e-11, 1e-20);
    EXPECT_EQ(max_eps, 0.0);

    // A larger earlier value is kept.
    max_eps = 1.0;
    qromo1(root, midpnt, 0.0, 1.0);
    EXPECT_EQ(max_eps, 1.0);
}

// An integrand that never converges runs all 15 stages (3^14 evaluations),
// prints both bounds as passed (also the one midexp ignores) and returns the
// last estimate; a NaN |dss| does not enter max_eps.
TEST(Romberg, NonConvergenceRunsFifteenStagesAndSaysSo) {
    struct Case {
        Stage stage;
        double a, b;
        const char* bounds;
    } cases[] = {
        {midpnt, 1.0, 2.0, R"(\(1\.000000,2\.000000\))"},
        {midexp, 0.5, 99.0, R"(\(0\.500000,99\.000000\))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bounds);
        max_eps = 0.25;
        calls = 0;
        test::Captured out;
        const double v = qromo1(not_a_number, c.stage, c.a, c.b);
        EXPECT_TRUE(std::isnan(v));
        EXPECT_EQ(calls, 4782969L);  // the 3^14 midpoints of stages 1..15
        const std::regex line(std::string("Too many steps routing qromo1 ") + c.bounds +
                              R"(: dss=-?nan, EPS=0\.000010, ss=-?nan\n)");
        EXPECT_TRUE(std::regex_match(out.text, line)) << out.text;
        EXPECT_EQ(max_eps, 0.25);
    }
}

// midinf with a bound at 0 transforms to an infinite range; the stages pass
// the infinity on and the integration ends with the message.
TEST(Romberg, ZeroBoundOfTheReciprocalStageEndsInTheMessage) {
    test::Captured out;
    qromo1(inverse_square, midinf, 0.0, 1.0);
    EXPECT_EQ(out.text.rfind("Too many steps routing qromo1 (0.000000,1.000000): dss=", 0), 0u)
        << out.text;
}

TEST(Romberg, StageOfTypeMapsThePieceTypes) {
    EXPECT_EQ(stage_of_type(1), &midpnt);
    EXPECT_EQ(stage_of_type(2), &midinf);
    EXPECT_EQ(stage_of_type(3), &midexp);
    EXPECT_EQ(stage_of_type(4), &midexpN);
    EXPECT_EQ(stage_of_type(0), nullptr);
    EXPECT_EQ(stage_of_type(5), nullptr);
}

}  // namespace
}  // namespace dfe
