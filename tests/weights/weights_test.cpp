#include "weights/weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numeric/errors.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

// Densities written out from their definitions, with sqrt(2 pi) and
// Gamma(h) from the C library rather than the program's constants.
const double kPi = 3.14159265358979323846;
double normal(double x, double m, double s) {
    return std::exp(-(x - m) * (x - m) / (2 * s * s)) / (s * std::sqrt(2 * kPi));
}
double lognormal(double y, double mu, double s) {
    const double z = std::log(y) - mu;
    return std::exp(-z * z / (2 * s * s)) / (y * s * std::sqrt(2 * kPi));
}
double gamma_density(double x, double h, double b) {
    return std::pow(x, h - 1) * std::exp(-x / b) / (std::pow(b, h) * std::tgamma(h));
}

struct Point {
    int code;
    std::vector<double> p;  // p0..p4; missing entries are 0
    double gamma;
    double expected;
    int line;
};

// One row per evaluated point. The gamma densities go through the series
// for ln Gamma (2e-10 absolute), so rows are compared to 1e-9 relative; all
// other values agree to rounding.
const Point kPoints[] = {
    // 0: all neutral; the band is strict, |gamma| < 1e-7.
    {0, {}, 0, 1, __LINE__},
    {0, {}, 5e-8, 1, __LINE__},
    {0, {}, -1e-7, 0, __LINE__},
    {0, {}, 2e-7, 0, __LINE__},
    // 1: one point mass at p0.
    {1, {-3}, -3, 1, __LINE__},
    {1, {-3}, -3 + 5e-8, 1, __LINE__},
    {1, {-3}, -3 + 2e-7, 0, __LINE__},
    // 2: p0 at 0, 1 - p0 at p1; a location within 1e-7 of 0 loses to the first test.
    {2, {0.3, -10}, 0, 0.3, __LINE__},
    {2, {0.3, -10}, -10, 0.7, __LINE__},
    {2, {0.3, -10}, -5, 0, __LINE__},
    {2, {0.3, 5e-8}, 5e-8, 0.3, __LINE__},
    // 3: p0 at 0, p1 at p2, 1 - p0 - p1 at p3.
    {3, {0.2, 0.5, -10, -2}, 0, 0.2, __LINE__},
    {3, {0.2, 0.5, -10, -2}, -10, 0.5, __LINE__},
    {3, {0.2, 0.5, -10, -2}, -2, 1 - 0.2 - 0.5, __LINE__},
    {3, {0.2, 0.5, -10, -2}, -5, 0, __LINE__},
    {3, {0.0, 1.0, -10, -2}, -10, 1, __LINE__},  // p0 + p1 = 1 is allowed
    // 4: normal; an sd in [-1e-7, 1e-7) is a unit weight everywhere.
    {4, {-2, 3}, -5, normal(-5, -2, 3), __LINE__},
    {4, {-2, 3}, 1.5, normal(1.5, -2, 3), __LINE__},
    {4, {-2, 0}, -7, 1, __LINE__},
    {4, {-2, -5e-8}, 4, 1, __LINE__},
    {4, {-2, 1e-7}, -2, 1 / (1e-7 * std::sqrt(2 * kPi)), __LINE__},
    // 5: normal class of weight p2.
    {5, {-2, 3, 0.4}, -5, 0.4 * normal(-5, -2, 3), __LINE__},
    {5, {-2, 3, 1}, 0, normal(0, -2, 3), __LINE__},
    // 6: -gamma gamma-distributed; 1 for every gamma above -1e-8.
    {6, {0.5, 100}, -20, gamma_density(20, 0.5, 100), __LINE__},
    {6, {0.5, 100}, -1e-8, gamma_density(1e-8, 0.5, 100), __LINE__},
    {6, {0.5, 100}, -5e-9, 1, __LINE__},
    {6, {0.5, 100}, 3, 1, __LINE__},
    // 7: |gamma| gamma-distributed, beneficial share p2.
    {7, {2, 10, 0.3}, -4, 0.7 * gamma_density(4, 2, 10), __LINE__},
    {7, {2, 10, 0.3}, 4, 0.3 * gamma_density(4, 2, 10), __LINE__},
    {7, {2, 10, 0.3}, 0, 1, __LINE__},
    // 8: p2 - gamma gamma-distributed.
    {8, {2, 10, 3}, -4, gamma_density(7, 2, 10), __LINE__},
    {8, {2, 10, 3}, -5e-9, 1, __LINE__},
    // 9: -gamma lognormal.
    {9, {1, 0.5}, -3, lognormal(3, 1, 0.5), __LINE__},
    {9, {1, 0.5}, 0, 1, __LINE__},
    // 10: -gamma - p2 lognormal, no zero band; 0 while -gamma - p2 is in [-1e-7, 1e-8).
    {10, {1, 0.5, 2}, -5, lognormal(3, 1, 0.5), __LINE__},
    {10, {1, 0.5, 2}, -2 + 5e-8, 0, __LINE__},
    {10, {1, 0.5, 2}, -2 - 5e-9, 0, __LINE__},
    {10, {1, 0, 2}, 7, 1, __LINE__},  // a degenerate sigma wins over the range check
    // 11: p4 N(p0, p2) + (1 - p4) N(p1, p3).
    {11, {-1, -20, 2, 10, 0.3}, -4, 0.3 * normal(-4, -1, 2) + 0.7 * normal(-4, -20, 10),
     __LINE__},
    // 12: exponential class of mass 1 - p1 - p2 and rate p0, neutral mass p1.
    {12, {0.1, 0.2, 0.3}, -10, 0.5 * 0.1 * std::exp(-1.0), __LINE__},
    {12, {0.1, 0.2, 0.3}, 0, 0.2, __LINE__},
    {12, {0.1, 0.2, 0.3}, -5e-9, 0.2, __LINE__},
    {12, {0.1, 0.2, 0.3}, -1e-8, 0.5 * 0.1 * std::exp(-1e-9), __LINE__},
    // 13: masses at -500, -50, -5 (exact), triangle 2(1 - p0 - p1 - p2)(p3 - gamma)/p3^2.
    {13, {0.1, 0.2, 0.3, 4}, -500, 0.1, __LINE__},
    {13, {0.1, 0.2, 0.3, 4}, -50, 0.2, __LINE__},
    {13, {0.1, 0.2, 0.3, 4}, -5, 0.3, __LINE__},
    {13, {0.1, 0.2, 0.3, 4}, 0, 0.4 * 2 * 4 / 16, __LINE__},
    {13, {0.1, 0.2, 0.3, 4}, 1, 0.4 * 2 * 3 / 16, __LINE__},
    {13, {0.1, 0.2, 0.3, 4}, 4, 0, __LINE__},
    {13, {0.1, 0.2, 0.3, 0}, 0, 0.4, __LINE__},
    // 14: normal class of weight p2, point mass 1 - p2 at +p3 (where the
    // likelihood evaluates it); -p3 is an ordinary point of the normal class.
    {14, {-2, 3, 0.4, 5}, 5, 0.6, __LINE__},
    {14, {-2, 3, 0.4, 5}, 5 + 5e-8, 0.6, __LINE__},
    {14, {-2, 3, 0.4, 5}, -5, 0.4 * normal(-5, -2, 3), __LINE__},
    {14, {-2, 3, 0.4, 5}, 5 + 2e-7, 0.4 * normal(5 + 2e-7, -2, 3), __LINE__},
    // 16: neutral mass alone; |gamma| up to 1e-8 accepted.
    {16, {0.7}, 0, 0.7, __LINE__},
    {16, {0.7}, 1e-8, 0.7, __LINE__},
    {16, {0.7}, -1e-8, 0.7, __LINE__},
    // 17: p0 at 0, p2 at p1, bands of 1e-8.
    {17, {0.2, -7, 0.5}, 0, 0.2, __LINE__},
    {17, {0.2, -7, 0.5}, 5e-9, 0.2, __LINE__},
    {17, {0.2, -7, 0.5}, -7, 0.5, __LINE__},
    {17, {0.2, -7, 0.5}, -7 + 5e-9, 0.5, __LINE__},
    // 22: negative side (1 - p1 - p2) p0 e^(p0 gamma), positive side p2 p0 e^(-p0 gamma),
    // the band [-1e-8, 1e-8] valued as the negative side at -1e-8.
    {22, {0.1, 0.2, 0.3}, -10, 0.5 * 0.1 * std::exp(-1.0), __LINE__},
    {22, {0.1, 0.2, 0.3}, 10, 0.3 * 0.1 * std::exp(-1.0), __LINE__},
    {22, {0.1, 0.2, 0.3}, 0, 0.5 * 0.1 * std::exp(-1e-9), __LINE__},
    {22, {0.1, 0.2, 0.3}, 1e-8, 0.5 * 0.1 * std::exp(-1e-9), __LINE__},
    {22, {0.1, 0.2, 0.3}, -1e-8, 0.5 * 0.1 * std::exp(-1e-9), __LINE__},
    {22, {0.1, 0.2, 0.3}, 2e-8, 0.3 * 0.1 * std::exp(-2e-9), __LINE__},
};

std::vector<double> five(const std::vector<double>& p) {
    std::vector<double> v(p);
    v.resize(5, 0.0);
    return v;
}

TEST(Weight, ClosedFormValuesForEveryCode) {
    for (const auto& c : kPoints) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", gamma " + format("%.9g", c.gamma) +
                     ", row at line " + std::to_string(c.line));
        const auto p = five(c.p);
        const double w = weight_of(c.code, p.data(), c.gamma);
        if (c.expected == 0)
            EXPECT_EQ(w, 0.0);
        else
            EXPECT_NEAR(w / c.expected, 1.0, 1e-9);
    }
    // Every accepted code is covered by the table.
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 22}) {
        bool seen = false;
        for (const auto& c : kPoints) seen = seen || c.code == code;
        EXPECT_TRUE(seen) << code;
    }
}

TEST(Weight, ReadsTheCurrentDistribution) {
    reset_state();
    distrib = 2;
    param[0] = 0.3;
    param[1] = -10;
    EXPECT_EQ(weight(-10), 1 - 0.3);
    reset_state();
}

struct ErrorCase {
    int code;
    std::vector<double> p;
    double gamma;
    const char* said;     // printed before the fatal message
    const char* message;  // the fatal text
    int line;
};

const ErrorCase kErrors[] = {
    {-1, {}, 0, "", "ERROR in weight: distrib -1 not recognized!\n", __LINE__},
    {15, {}, 0, "", "ERROR in weight: distrib 15 not recognized!\n", __LINE__},
    {18, {}, 0, "", "ERROR in weight: distrib 18 not recognized!\n", __LINE__},
    {19, {}, 0, "", "ERROR in weight: distrib 19 not recognized!\n", __LINE__},
    {20, {}, 0, "", "ERROR in weight: distrib 20 not recognized!\n", __LINE__},
    {21, {}, 0, "", "ERROR in weight: distrib 21 not recognized!\n", __LINE__},
    {23, {}, 0, "", "ERROR in weight: distrib 23 not recognized!\n", __LINE__},
    // 3: checked on every call, whatever gamma is.
    {3, {0.6, 0.5, -10, -2}, -10, "", "ERROR: pneutral = 0.600000, pneg = 0.500000\n", __LINE__},
    {3, {-0.1, 0.5, -10, -2}, 0, "", "ERROR: pneutral = -0.100000, pneg = 0.500000\n", __LINE__},
    {3, {0.2, -0.1, -10, -2}, 0, "", "ERROR: pneutral = 0.200000, pneg = -0.100000\n", __LINE__},
    {4, {-2, -1}, 0, "", "pdf_norm error: SD < 0! (SD = -1.000000)\n", __LINE__},
    {4, {-2, -2e-7}, 0, "", "pdf_norm error: SD < 0! (SD = -0.000000)\n", __LINE__},
    {5, {-2, 3, 1.5}, 0, "", "Error: weight out of range (param[2] = 1.500000)\n", __LINE__},
    {5, {-2, 3, -0.1}, 0, "", "Error: weight out of range (param[2] = -0.100000)\n", __LINE__},
    {5, {-2, -1, 0.5}, 0, "", "pdf_norm error: SD < 0! (SD = -1.000000)\n", __LINE__},
    {6, {-1, 10}, -1, "", "Error in pdf_gamma: h<0: h = -1.000000\n", __LINE__},
    {7, {2, 10, 1.2}, -1, "", "Error: weight out of range (param[2]=1.200000)\n", __LINE__},
    {7, {-1, 10, 0.3}, 2, "", "Error in pdf_gamma: h<0: h = -1.000000\n", __LINE__},
    {8, {2, 10, -10}, -4, "", "Error in pdf_gamma: x<0: x = -6.000000\n", __LINE__},
    {8, {-1, 10, 3}, -4, "", "Error in pdf_gamma: h<0: h = -1.000000\n", __LINE__},
    {9, {1, -1}, -3, "", "pdf_lognorm error: SD < 0! (SD = -1.000000)\n", __LINE__},
    {10, {1, 0.5, 2}, -1, "", "pdf_lognorm error: x < 0! (x = 1.000000)\n", __LINE__},
    {10, {1, 0.5, 2}, -2 + 2e-7, "", "pdf_lognorm error: x < 0! (x = 2.000000)\n", __LINE__},
    {10, {1, -1, 2}, -5, "", "pdf_lognorm error: SD < 0! (SD = -1.000000)\n", __LINE__},
    {11, {-1, -20, 2, 10, 1.1}, 0, "", "Error: weight out of range (param[4]=1.100000)\n",
     __LINE__},
    // The first density is evaluated (and checked) before the second.
    {11, {-1, -20, -1, -2, 0.3}, 0, "", "pdf_norm error: SD < 0! (SD = -1.000000)\n", __LINE__},
    {11, {-1, -20, 2, -2, 0.3}, 0, "", "pdf_norm error: SD < 0! (SD = -2.000000)\n", __LINE__},
    // 12: the rate is checked before the coefficient.
    {12, {-1, 0.2, 0.3}, 1, "", "Error: weight out of range (param[0]=-1.000000)\n", __LINE__},
    {12, {0.1, 0.2, 0.3}, 1e-9, "", "Error: weight out of range (gamma=0.000000)\n", __LINE__},
    {12, {0.1, 0.2, 0.3}, 2, "", "Error: weight out of range (gamma=2.000000)\n", __LINE__},
    {13, {0.1, 0.2, 0.3, 4}, -499.5, "Error in weight()!\n",
     "ERROR in weight: distrib 13 not recognized!\n", __LINE__},
    {14, {-2, -1, 0.4, 5}, 0, "", "pdf_norm error: SD < 0! (SD = -1.000000)\n", __LINE__},
    {16, {0.7}, 2e-8, "", "Error: gamma must equal zero (gamm=0.000000)!\n", __LINE__},
    {16, {0.7}, -3, "", "Error: gamma must equal zero (gamm=-3.000000)!\n", __LINE__},
    {16, {1.5}, 0, "", "Error: pneu out of range (param0=1.500000)!\n", __LINE__},
    {16, {-0.5}, 0, "", "Error: pneu out of range (param0=-0.500000)!\n", __LINE__},
    {22, {0.1, 0.6, 0.5}, -1, "", "Error: pleth + ppos > 1! (pleth = 0.600000, ppos = 0.500000)\n",
     __LINE__},
};

TEST(Weight, EveryFatalMessage) {
    for (const auto& c : kErrors) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", row at line " + std::to_string(c.line));
        const auto p = five(c.p);
        test::Captured said;
        try {
            weight_of(c.code, p.data(), c.gamma);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, c.message);
            EXPECT_EQ(e.stream, Stream::Out);
            EXPECT_EQ(e.status, 1);
        }
        EXPECT_EQ(said.text, c.said);
    }
}

TEST(Weight, WarningsLetTheRunGoOn) {
    // Code 14 with p2 outside [0, 1] warns on every call and computes with it.
    {
        const auto p = five({-2, 3, 1.2, 5});
        test::Captured said;
        EXPECT_NEAR(weight_of(14, p.data(), -5) / (1.2 * normal(-5, -2, 3)), 1.0, 1e-12);
        EXPECT_NEAR(weight_of(14, p.data(), 5), 1 - 1.2, 1e-15);
        EXPECT_EQ(said.text,
                  "Error: weight out of range (param[2] = 1.200000)\n"
                  "Error: weight out of range (param[2] = 1.200000)\n");
    }
    // Code 17 at neither mass warns and gives 0; 1e-8 is outside the strict band.
    for (double gamma : {-3.0, 1e-8, -7 + 2e-8}) {
        SCOPED_TRACE(gamma);
        const auto p = five({0.2, -7, 0.5});
        test::Captured said;
        EXPECT_EQ(weight_of(17, p.data(), gamma), 0.0);
        EXPECT_EQ(said.text, format("Warning: gamma not 0 or param[1] (gam=%f)\n", gamma));
    }
}

TEST(Densities, TolerancesAndEdges) {
    EXPECT_EQ(pdf_norm(3, 0, -5e-8), 1.0);
    EXPECT_EQ(pdf_norm(3, 0, 9e-8), 1.0);
    EXPECT_EQ(pdf_lognorm(2, 1, 0.5, 2 + 5e-8), 0.0);  // x - shift = -5e-8
    EXPECT_EQ(pdf_lognorm(2, 1, 0.5, 2 - 5e-9), 0.0);  // x - shift = 5e-9
    EXPECT_THROW(pdf_lognorm(2, 1, 0.5, 2 + 2e-7), FatalError);
    // x = 0 and h = 0 pass the strict tests; with h = 1 the density at 0 is
    // 1 / (b Gamma(1)), Gamma(1) through the series.
    EXPECT_NEAR(pdf_gamma(0, 1, 4) * 4, 1.0, 1e-9);
    EXPECT_NO_THROW(pdf_gamma(1, 0, 4));
    EXPECT_THROW(pdf_gamma(-1e-300, 1, 4), FatalError);
}

}  // namespace
}  // namespace dfe
