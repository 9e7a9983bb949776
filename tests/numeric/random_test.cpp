// The uniform generator and the normal and Poisson deviates drawn from it.
#include "numeric/random.h"

#include <gtest/gtest.h>

#include <cmath>


namespace dfe {
namespace {

// Each test draws from seeds of its own, starting at the program's 13, 4,
// 1972, with an empty Poisson cache.
class RandomTest : public testing::Test {
protected:
    void SetUp() override { restart(); }
    void TearDown() override { reset_poidev(); }

    void restart() {
        s1 = 13;
        s2 = 4;
        s3 = 1972;
        reset_poidev();
    }
    RandomSeeds seeds() { return RandomSeeds{s1, s2, s3}; }
    void expect_seeds(std::int64_t a, std::int64_t b, std::int64_t c) const {
        EXPECT_EQ(s1, a);
        EXPECT_EQ(s2, b);
        EXPECT_EQ(s3, c);
    }

    std::int64_t s1 = 0, s2 = 0, s3 = 0;
};

// Reference values from a separate transcription of the recurrence
// (seed_i <- m_i seed_i mod p_i, then fmod(s1/30269 + s2/30307 + s3/30323, 1)
// in double precision, the quotients added in that order).
TEST_F(RandomTest, WichmannFollowsTheRecurrenceFromTheFixedSeeds) {
    EXPECT_EQ(wichmann(seeds()), 0.15177683791368146);  // 2223/30269 + 688/30307 + 1687/30323
    expect_seeds(2223, 688, 1687);
    EXPECT_EQ(wichmann(seeds()), 0.9209059724331643);
    EXPECT_EQ(wichmann(seeds()), 0.9216605013205061);
    EXPECT_EQ(wichmann(seeds()), 0.35876531916198173);
    expect_seeds(26335, 30040, 15087);
}

// The generator works on whatever seeds it is given and advances exactly
// those: from (1, 2, 3) one step gives (171, 344, 510) and
// 171/30269 + 344/30307 + 510/30323 (below 1, so no reduction); from
// (30268, 30306, 30322), i.e. (-1, -1, -1) modulo each prime, the seeds go to
// (30269 - 171, 30307 - 172, 30323 - 170). Two generators do not share state.
TEST_F(RandomTest, WichmannAdvancesTheSeedsItIsGiven) {
    struct Case {
        std::int64_t in1, in2, in3, out1, out2, out3;
    } cases[] = {
        {1, 2, 3, 171, 344, 510},
        {30268, 30306, 30322, 30098, 30135, 30153},
        {13, 4, 1972, 2223, 688, 1687},
    };
    for (const auto& c : cases) {
        std::int64_t a = c.in1, b = c.in2, d = c.in3;
        std::int64_t other1 = 13, other2 = 4, other3 = 1972;
        const double u = wichmann(RandomSeeds{a, b, d});
        EXPECT_EQ(a, c.out1);
        EXPECT_EQ(b, c.out2);
        EXPECT_EQ(d, c.out3);
        EXPECT_EQ(u, std::fmod(static_cast<double>(c.out1) / 30269.0 +
                                   static_cast<double>(c.out2) / 30307.0 +
                                   static_cast<double>(c.out3) / 30323.0,
                               1.0));
        EXPECT_EQ(other1, 13);
        EXPECT_EQ(other2, 4);
        EXPECT_EQ(other3, 1972);
    }
}

// rnormal = cos(6.283185308 u1) sqrt(-2 ln u2) sd + mean from the first two
// uniforms; with sd 0 it is the mean and still takes two uniforms.
TEST_F(RandomTest, NormalDeviateUsesTwoUniforms) {
    EXPECT_NEAR(rnormal(seeds(), -5, 2), -4.530140873449488, 1e-13);
    expect_seeds(16905, 27415, 13883);
    restart();
    EXPECT_EQ(rnormal(seeds(), 3.25, 0), 3.25);
    expect_seeds(16905, 27415, 13883);
}

// Values from a separate transcription of both branches from the fixed seeds
// (with the exact log-gamma function; the rejection decisions agree), with
// the seeds after the call showing how many uniforms were taken: a mean of
// 0 or below one uniform; the product method em + 1; the rejection method
// two per trial.
TEST_F(RandomTest, PoissonBranchesFromTheFixedSeeds) {
    struct Case {
        double mean, value;
        std::int64_t s1, s2, s3;
    } cases[] = {
        {0, 0, 2223, 688, 1687},
        {-2.5, 0, 2223, 688, 1687},
        {5, 8, 21566, 4420, 12111},        // 9 uniforms
        {11.999, 18, 18185, 15774, 28574},  // product method: 19 uniforms
        {12, 10, 26335, 30040, 15087},      // rejection method: 4 uniforms
        {40, 37, 26335, 30040, 15087},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mean);
        restart();
        EXPECT_EQ(poidev(seeds(), c.mean), c.value);
        expect_seeds(c.s1, c.s2, c.s3);
    }
}

// A negative mean is 0 after one uniform, also as the very first call. A
// first call with exactly -1, the start value of the previous mean, must
// still fill the cache; with the unset constant g = 0 it would multiply
// uniforms until the product underflowed (about 725 of them).
TEST_F(RandomTest, FirstCallWithMeanMinusOneIsZero) {
    EXPECT_EQ(poidev(seeds(), -1.0), 0.0);
    expect_seeds(2223, 688, 1687);
}

// The cached constants of the previous mean must never leak into a call
// with another mean, in either branch: the sequence equals fresh
// computations of every call.
TEST_F(RandomTest, PoissonCacheFollowsTheMean) {
    const double means[] = {5, 5, 20, 5, 11.999, 12, 12, 0.5};
    const double expected[] = {8, 8, 21, 3, 5, 14, 7, 1};
    for (int i = 0; i < 8; i++) EXPECT_EQ(poidev(seeds(), means[i]), expected[i]) << "draw " << i;
    expect_seeds(28356, 14805, 13745);
}

// Sample mean and variance of 20000 draws against the Poisson mean lambda:
// tolerances of 4 standard errors, sqrt(lambda / N) for the mean and
// sqrt((lambda + 2 lambda^2) / N) for the variance. The draws are fixed by
// the seeds, so this cannot fail at random.
TEST_F(RandomTest, PoissonMomentsMatchTheMean) {
    constexpr int N = 20000;
    for (double lambda : {3.5, 40.0}) {
        SCOPED_TRACE(lambda);
        double sum = 0, sq = 0;
        for (int i = 0; i < N; i++) {
            const double x = poidev(seeds(), lambda);
            ASSERT_EQ(x, std::floor(x));
            ASSERT_GE(x, 0);
            sum += x;
            sq += x * x;
        }
        const double mean = sum / N;
        const double var = (sq - N * mean * mean) / (N - 1);
        EXPECT_NEAR(mean, lambda, 4 * std::sqrt(lambda / N));
        EXPECT_NEAR(var, lambda, 4 * std::sqrt((lambda + 2 * lambda * lambda) / N));
    }
}

}  // namespace
}  // namespace dfe
