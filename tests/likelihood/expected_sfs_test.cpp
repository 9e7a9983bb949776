// The per-coefficient cache as the likelihood and the integration stages see
// it through expectedsfs1.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/errors.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "spectrum/cache.h"
#include "spectrum/sampling.h"
#include "support/model.h"

namespace dfe {
namespace {

class CacheTest : public testing::Test {
protected:
    void SetUp() override {
        test::ModelSettings m;
        m.samplesize = 4;
        set_model(m);
    }
    void TearDown() override { reset_state(); }

    // Rows whose column 0 holds the given coefficients (other columns 0).
    void fake_rows(const std::vector<double>& gammas) {
        esfs.ensure_rows(static_cast<std::int64_t>(gammas.size()));
        for (std::size_t r = 0; r < gammas.size(); r++) {
            double* row = esfs.row(static_cast<int>(r));
            for (int c = 0; c <= samplesize; c++) row[c] = 0;
            row[0] = gammas[r];
        }
        iter = static_cast<int>(gammas.size());
    }
};

TEST_F(CacheTest, LookupTriesTheGuessedRowThenTheLowestMatch) {
    fake_rows({0.0, 1.0, 1.00000005, 3.0});
    struct Case {
        int iguess, iter;
        double gamma;
        int row;
    } cases[] = {
        {2, 4, 1.00000003, 2},  // rows 1 and 2 both match: the guessed one wins
        {3, 4, 1.00000003, 1},  // the guess does not match: the lowest match
        {0, 4, 5e-8, 0},
        {0, 4, 1e-7, 4},      // exactly 1e-7 from row 0: no match (strict), a new row
        {0, 4, -1e-7, 4},
        {4, 4, 3.0, 3},       // guess at iter is not a row: scan
        {9, 4, 3.0, 3},       // stale guess beyond iter
        {3, 2, 3.0, 2},       // rows at and beyond iter are not in use
        {3, 0, 3.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "iguess=" << c.iguess << " iter=" << c.iter
                                        << " gamma=" << c.gamma);
        iguess = c.iguess;
        iter = c.iter;
        EXPECT_EQ(find_cache_row(c.gamma), c.row);
    }
}

// Requests 5e-8 apart share the row of the first; 1e-7 away makes a second.
TEST_F(CacheTest, NearbyRequestsShareTheFirstRow) {
    distrib = 0;  // weight 1 for |gamma| < 1e-7, else 0
    currj = 2;
    const double v0 = expectedsfs1(0.0);
    EXPECT_EQ(iter, 1);
    EXPECT_EQ(iguess, 1);
    EXPECT_EQ(GAMMA, 0.0);
    EXPECT_EQ(expectedsfs1(5e-8), v0);
    EXPECT_EQ(iter, 1);
    EXPECT_EQ(esfs.row(0)[0], 0.0);
    EXPECT_EQ(GAMMA, 5e-8);
    EXPECT_EQ(expectedsfs1(1e-7), 0.0);  // weight 0, but the row is made
    EXPECT_EQ(iter, 2);
    EXPECT_EQ(esfs.row(1)[0], 1e-7);
}

// After iter = 0 the stale guess is ignored and the next coefficient is
// computed afresh into row 0.
TEST_F(CacheTest, EmptiedCacheRecomputesIntoRowZero) {
    distrib = 1;
    param[0] = -2;
    currj = 1;
    const double before = expectedsfs1(-2.0);
    expectedsfs1(-3.0);
    ASSERT_EQ(iguess, 2);
    esfs.row(0)[1] = 12345;  // a stale value that must not be read again
    iter = 0;
    EXPECT_EQ(expectedsfs1(-2.0), before);
    EXPECT_EQ(iter, 1);
    EXPECT_EQ(iguess, 1);
}

// Bin n = E_n + the mass fixed during the history + the divergence term.
// With TAU = 0 the solver takes no step and the fixed mass is 0; with a
// two-epoch history it is positive.
TEST_F(CacheTest, LastBinAddsFixedMassAndDivergence) {
    distrib = 1;
    param[0] = -1.5;
    currj = 4;
    struct Case {
        double TAU, OMEGA;
        bool fixed_mass;
    } cases[] = {{0.0, 1.0, false}, {0.05, 0.5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.TAU);
        TAU = c.TAU;
        OMEGA = c.OMEGA;
        iter = 0;
        solver.forget();
        const double v = expectedsfs1(-1.5);
        const double* row = esfs.row(0);
        EXPECT_EQ(v, row[4]);
        const Grid g{delx, arsize};
        const double En = PRFHazardSC(4, 4, solver.u.data(), g);
        const double fixed_mass = solver.u[static_cast<std::size_t>(arsize)];
        if (c.fixed_mass) {
            EXPECT_GT(fixed_mass, 0.0);
        } else {
            EXPECT_EQ(fixed_mass, 0.0);
        }
        EXPECT_EQ(row[4], En + fixed_mass + divergence_term(-1.5, OMEGA, TAU, tdiv, fixed, THETA));
        for (int j = 1; j < 4; j++) EXPECT_EQ(row[j], PRFHazardSC(j, 4, solver.u.data(), g)) << j;
    }
}

// F = (T/2) THETA * 2g / (1 - exp(-2g)), g = gamma * omega, T = 2 tdiv - TAU
// (tdiv - TAU for fixed 2), F = (T/2) THETA for |g| <= 1e-7. Reference values
// by a short script with expm1 (no cancellation); at |g| = 800 the factor is
// 0 and 1600 exactly in double precision, and no exponential overflows.
TEST(DivergenceTerm, MatchesTheFixationFactor) {
    struct Case {
        double gamma, omega, tau, tdiv;
        int fixed;
        double theta, F;
    } cases[] = {
        {-1.5, 2, 0, 5, 1, 100, 7.454734970533757},
        {1.25, 2, 0.5, 5, 1, 100, 2391.1111804024727},
        {5e-8, 1, 0, 5, 1, 100, 500.0},
        {1e-7, 1, 0, 5, 1, 10, 50.0},  // |g| = 1e-7 is still the neutral branch
        {-3, 1, 0, 5, 2, 100, 3.7273674852668783},
        {-400, 2, 0, 5, 1, 100, 0.0},
        {400, 2, 0, 5, 1, 100, 800000.0},
        {-1, 1, 12, 5, 1, 100, -31.303528549933134},  // TAU beyond 2 tdiv: negative
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma=" << c.gamma << " omega=" << c.omega);
        const double F = divergence_term(c.gamma, c.omega, c.tau, c.tdiv, c.fixed, c.theta);
        EXPECT_NEAR(F, c.F, 1e-13 * std::fmax(1.0, std::fabs(c.F)));
    }
}

TEST_F(CacheTest, WeightAloneForBinZero) {
    distrib = 2;
    param[0] = 0.25, param[1] = -4;
    currj = 0;
    EXPECT_EQ(expectedsfs1(0.0), 0.25);
    EXPECT_EQ(expectedsfs1(-4.0), 0.75);
    OUTGROUP = 1;
    test::Captured out;
    EXPECT_EQ(expectedsfs1(-4.0), 0.75);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(iter, 0);
}

// The outgroup mode prints one line per call, returns weight times bin 1 of
// the equilibrium density for the current samplesize, and leaves the cache,
// GAMMA and iguess alone. For the neutral density theta/x of a sample of one
// that is about THETA (int x * theta/x dx).
TEST_F(CacheTest, OutgroupModeBypassesTheCache) {
    distrib = 0;
    GAMMA = 7;
    iguess = 3;
    OUTGROUP = 1;
    samplesize = 1;
    currj = 6;  // not tested against n in this mode
    test::Captured out;
    const double a = expectedsfs1(0.0);
    const double b = expectedsfs1(0.0);
    EXPECT_EQ(out.text, "OUTGROUP: GAMMA = 0.000000, j = 6\nOUTGROUP: GAMMA = 0.000000, j = 6\n");
    EXPECT_EQ(a, b);
    EXPECT_NEAR(a, THETA, 0.02 * THETA);
    EXPECT_EQ(iter, 0);
    EXPECT_EQ(GAMMA, 7.0);
    EXPECT_EQ(iguess, 3);
}

TEST_F(CacheTest, BinOutOfRangeIsFatal) {
    distrib = 0;
    for (int j : {5, -1}) {
        SCOPED_TRACE(j);
        currj = j;
        try {
            expectedsfs1(0.0);
            FAIL() << "no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, format("Error: currj not in range (currj=%d)!\n", j));
            EXPECT_EQ(e.stream, Stream::Out);
            EXPECT_EQ(e.status, 1);
        }
        EXPECT_EQ(iter, 0);
    }
}

}  // namespace
}  // namespace dfe
