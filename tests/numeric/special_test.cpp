#include "numeric/special.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "numeric/errors.h"

namespace dfe {
namespace {

// ln Gamma at integers and half-integers from exact identities:
//   ln Gamma(k)       = sum_{i=1}^{k-1} ln i
//   ln Gamma(k + 1/2) = ln((2k)!) - ln(k!) - k ln 4 + ln(pi)/2
long double lngamma_integer(int k) {
    long double s = 0;
    for (int i = 2; i < k; i++) s += std::log(static_cast<long double>(i));
    return s;
}
long double lngamma_half(int k) {
    long double s = 0;
    for (int i = k + 1; i <= 2 * k; i++) s += std::log(static_cast<long double>(i));
    return s - k * std::log(4.0L) + 0.5L * std::log(3.14159265358979323846264338327950288L);
}

TEST(Gammln, MatchesLogGammaAtIntegersAndHalfIntegers) {
    // The six-term series is good to about 2e-10 absolute over this range
    // (its worst, 2.05e-10, lies near x = 11..20); 2.5e-10 leaves the margin.
    constexpr double kTol = 2.5e-10;
    for (int k : {1, 2, 3, 5, 11, 20, 50, 101, 171}) {
        SCOPED_TRACE("x = " + std::to_string(k));
        EXPECT_NEAR(gammln(k), static_cast<double>(lngamma_integer(k)), kTol);
    }
    for (int k : {0, 1, 2, 5, 10, 20, 50}) {
        SCOPED_TRACE("x = " + std::to_string(k) + ".5");
        EXPECT_NEAR(gammln(k + 0.5), static_cast<double>(lngamma_half(k)), kTol);
    }
}

TEST(Gammln, UsesItsOwnSeriesConstants) {
    // Values of the series itself (not of ln Gamma), evaluated at 40 digits
    // with mpmath from its six coefficients and the factor 2.50662827465.
    // A different sqrt(2 pi) or a dropped term moves them far more than 1e-14.
    struct Case {
        double x, series;
    } cases[] = {
        {1.0, -3.4136213754492914788e-11},
        {2.0, -7.8188526391711030362e-11},
        {11.0, 15.104412572870879372},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(gammln(c.x), c.series, 1e-14);
    }
}

// Runs polint over 1-based copies of the arrays.
struct PolintResult {
    double y, dy;
};
PolintResult run_polint(std::initializer_list<double> xs, std::initializer_list<double> ys,
                        double x) {
    double xa[8], ya[8];
    int n = 0;
    for (double v : xs) xa[++n] = v;
    n = 0;
    for (double v : ys) ya[++n] = v;
    PolintResult r{0, 0};
    polint(xa, ya, n, x, &r.y, &r.dy);
    return r;
}

TEST(Polint, ReproducesPolynomialsOfDegreeUpToFour) {
    // p(x) = 3 - 2x + 0.5x^2 + 4x^3 - x^4 and its lower-degree truncations,
    // sampled at the Romberg step sizes 1, 1/9, ..., 1/6561 (extrapolated to
    // 0, as the Romberg loops do) and at 0..4 (inside and outside the points).
    const double romberg[] = {1.0, 1.0 / 9, 1.0 / 81, 1.0 / 729, 1.0 / 6561};
    const double plain[] = {0.0, 1.0, 2.0, 3.0, 4.0};
    const double coef[] = {3, -2, 0.5, 4, -1};
    auto p = [&](int degree, double x) {
        double v = 0;
        for (int d = degree; d >= 0; d--) v = v * x + coef[d];
        return v;
    };
    struct Case {
        const double* xa;
        double x;
    } cases[] = {{romberg, 0.0}, {plain, 2.5}, {plain, -1.0}};
    for (const auto& c : cases) {
        for (int degree = 0; degree <= 4; degree++) {
            SCOPED_TRACE("x = " + std::to_string(c.x) + ", degree " + std::to_string(degree));
            double xa[6], ya[6];
            for (int i = 1; i <= 5; i++) {
                xa[i] = c.xa[i - 1];
                ya[i] = p(degree, xa[i]);
            }
            double y, dy;
            polint(xa, ya, 5, c.x, &y, &dy);
            // Rounding of a few tableau operations on values of order 10.
            const double scale = 64 * std::numeric_limits<double>::epsilon() * 10;
            EXPECT_NEAR(y, p(degree, c.x), scale);
            // Below degree 4 the last correction (the fourth divided
            // difference) is zero, so only rounding is left in dy.
            if (degree < 4) {
                EXPECT_NEAR(dy, 0.0, scale);
            }
        }
    }
}

TEST(Polint, StartsTheTableauAtTheNearestAbscissa) {
    // The last correction is the value of the full interpolant minus that of
    // the one before it, so it shows which point the tableau started from.
    //
    // f(x) = x^4 at the step sizes 1, 1/9, ..., 1/6561 and x = 0: starting at
    // the nearest point (1/6561) the tableau adds the farthest point last,
    // and dy = 0 - P_{2..5}(0) = prod_{i=2..5} x_i = 9^-10 (the cubic's
    // interpolation error of x^4). Starting at x = 1 would give 9^-6 instead.
    {
        const PolintResult r = run_polint({1.0, 1.0 / 9, 1.0 / 81, 1.0 / 729, 1.0 / 6561},
                                          {1.0, std::pow(9.0, -4), std::pow(9.0, -8),
                                           std::pow(9.0, -12), std::pow(9.0, -16)},
                                          0.0);
        EXPECT_NEAR(r.y, 0.0, 1e-18);
        EXPECT_NEAR(r.dy, std::pow(9.0, -10), 1e-12 * std::pow(9.0, -10));
    }
    // Two points (0, 0) and (1, 10), a straight line: the first value is
    // ya[ns] and dy carries the rest of the way to 10x.
    struct Case {
        double x, y, dy;
    } cases[] = {
        {0.9, 9.0, -1.0},  // nearest is x = 1: 10 - 1
        {0.1, 1.0, 1.0},   // nearest is x = 0: 0 + 1
        {0.5, 5.0, 5.0},   // a tie keeps the smaller index, x = 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const PolintResult r = run_polint({0.0, 1.0}, {0.0, 10.0}, c.x);
        EXPECT_DOUBLE_EQ(r.y, c.y);
        EXPECT_DOUBLE_EQ(r.dy, c.dy);
    }
}

TEST(Polint, EqualAbscissaeEndThroughNrerror) {
    try {
        run_polint({1.0, 0.5, 0.5}, {1.0, 2.0, 3.0}, 0.0);
        FAIL() << "polint returned";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.stream, Stream::Err);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.text,
                  "Numerical Recipes run-time error...\n"
                  "Error in routine polint \n"
                  "...now exiting to system...\n");
    }
}

}  // namespace
}  // namespace dfe
