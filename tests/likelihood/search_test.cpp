#include "likelihood/search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "likelihood/likelihood.h"
#include "numeric/errors.h"
#include "run/reset_state.h"
#include "spectrum/cache.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

int evaluations(const std::string& text) {
    int count = 0;
    for (std::size_t at = text.find("\tLL=\t"); at != std::string::npos;
         at = text.find("\tLL=\t", at + 1))
        count++;
    return count;
}

// The last field of the k-th progress line (0-based): -S as printed.
std::string printed_ll(const std::string& text, int k) {
    std::size_t at = 0;
    for (int i = 0; i <= k; i++) at = text.find("\tLL=\t", at) + 1;
    const std::size_t end = text.find('\n', at);
    const std::size_t tab = text.rfind('\t', end);
    return text.substr(tab + 1, end - tab - 1);
}

class SearchTest : public testing::Test {
protected:
    void SetUp() override {
        test::ModelSettings m;
        m.samplesize = 4;
        set_model(m);
        // A stationary history searched at its single point.
        minTAU = maxTAU = 0;
        run_type = 1;
        for (int k = 1; k <= 4; k++) sfs[k] = 10;
        tot_snps = 40;
        param_est_rows = 3;
        param_est = dmatrix(0, 2, 0, 4);
    }
    void TearDown() override { reset_state(); }

    // Code 13 with p0 + p1 + p2 > 1 scores every point alike (S = K) and
    // computes no spectrum: a cheap way to walk a grid.
    void overfull_code13() {
        distrib = 13;
        num_dims = 4;
        minp[0] = maxp[0] = 0.5, step[0] = 1;
        minp[1] = maxp[1] = 0.5, step[1] = 1;
        minp[2] = maxp[2] = 0.5, step[2] = 1;
        minp[3] = maxp[3] = 0, step[3] = 1;
    }
};

// The loops add the width by repeated addition and stop once the sum passes
// the upper end: 0.1 added ten times is 0.9999999999999999 (visited), twenty
// times 2.0000000000000004 (not visited). Each loop variable ends one width
// past its last value.
TEST_F(SearchTest, RepeatedAdditionDecidesTheLastGridValue) {
    struct Case {
        double lo, hi, intervals;
        int visits;
        double end;
        const char* header;
    } cases[] = {
        {0, 1, 10, 11, 1.0999999999999999, "minp=0.000000,maxp=1.000000,step=10.000000,s=0.100000\n"},
        {0, 2, 20, 20, 2.0000000000000004, "minp=0.000000,maxp=2.000000,step=20.000000,s=0.100000\n"},
        {0.6, 0.8, 2, 3, 0.9000000000000001, "minp=0.600000,maxp=0.800000,step=2.000000,s=0.100000\n"},
    };
    overfull_code13();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        minp[3] = c.lo, maxp[3] = c.hi, step[3] = c.intervals;
        test::Captured out;
        FindMaxLikelihood(0);
        EXPECT_EQ(evaluations(out.text), c.visits);
        EXPECT_EQ(param[3], c.end);
        EXPECT_NE(out.text.find(std::string("num_dims=4:\n") +
                                "minp=0.500000,maxp=0.500000,step=1.000000,s=1.000000\n"
                                "minp=0.500000,maxp=0.500000,step=1.000000,s=1.000000\n"
                                "minp=0.500000,maxp=0.500000,step=1.000000,s=1.000000\n" +
                                c.header),
                  std::string::npos)
            << out.text;
    }
}

// With p0 = 1, code 2 puts no weight on p1, so both p1 values score exactly
// alike; the data are the neutral spectrum, which p0 = 1 fits best. The
// first of the tied points (p1 = -2) is kept.
TEST_F(SearchTest, TiesKeepTheFirstPointInLoopOrder) {
    distrib = 0;
    {
        test::Captured quiet;
        LL(0);  // sfs = the neutral expected spectrum
    }
    distrib = 2;
    num_dims = 2;
    minp[0] = 0.5, maxp[0] = 1, step[0] = 1;
    minp[1] = -2, maxp[1] = -1, step[1] = 1;
    test::Captured out;
    const double best = FindMaxLikelihood(1);
    ASSERT_EQ(evaluations(out.text), 4);
    EXPECT_EQ(printed_ll(out.text, 2), printed_ll(out.text, 3));
    EXPECT_EQ(param_est[1][0], 1.0);
    EXPECT_EQ(param_est[1][1], -2.0);
    const std::string tail =
        format("param_est[1][0] = 1.000000\nparam_est[1][1] = -2.000000\nmaxL = %f\n", best);
    EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail);
}

// A range whose upper end is at or below its lower end is the single lower
// value, and its upper end is overwritten; so are the parameters beyond
// num_dims, which end one width (1.0) past their lower end.
TEST_F(SearchTest, DegenerateRangesSearchTheirLowerEnd) {
    overfull_code13();
    num_dims = 3;  // p3 is now an unused parameter
    minp[0] = 0.7, maxp[0] = 0.2, step[0] = 5;
    minp[3] = 0.25, maxp[3] = 9;
    minOMEGA = 2, maxOMEGA = 1.5, stepOMEGA = 4;
    minTAU = 0.5, maxTAU = NAN;
    test::Captured out;
    FindMaxLikelihood(0);
    EXPECT_EQ(evaluations(out.text), 1);
    EXPECT_EQ(maxp[0], 0.7);
    EXPECT_EQ(maxp[3], 0.25);
    EXPECT_EQ(param[3], 1.25);
    EXPECT_EQ(maxOMEGA, 2.0);
    EXPECT_EQ(maxTAU, 0.5);
    EXPECT_EQ(bestOMEGA, 2.0);
    EXPECT_EQ(bestTAU, 0.5);
    EXPECT_EQ(param_est[0][0], 0.7);
    EXPECT_NE(out.text.find("minp=0.700000,maxp=0.700000,step=5.000000,s=1.000000\n"),
              std::string::npos);
}

// A row whose values are all 1 stands in for a spectrum loaded from a grid
// file; under the Poisson model it scores S = K = 4 exactly.
TEST_F(SearchTest, CacheIsEmptiedAtEveryDemographicPointOnlyWhenDemographyIsSearched) {
    distrib = 1;
    num_dims = 1;
    minp[0] = maxp[0] = -1, step[0] = 1;
    auto preload = [] {
        esfs.ensure_rows(1);
        double* row = esfs.row(0);
        row[0] = -1;
        for (int c = 1; c <= 4; c++) row[c] = 1.0;
        iter = 1;
    };

    preload();
    {
        test::Captured out;
        EXPECT_EQ(FindMaxLikelihood(0), 4.0);  // the preloaded row is used
        EXPECT_EQ(evaluations(out.text), 1);
        EXPECT_EQ(iter, 1);
        EXPECT_EQ(esfs.row(0)[1], 1.0);
    }

    preload();
    minTAU = 0, maxTAU = 0.02, stepTAU = 1;  // two demographic points
    test::Captured out;
    FindMaxLikelihood(0);
    ASSERT_EQ(evaluations(out.text), 2);
    EXPECT_NE(printed_ll(out.text, 0), "-4.000000");  // emptied before the first point too
    EXPECT_EQ(iter, 1);  // the row of the last point only
    EXPECT_NE(esfs.row(0)[1], 1.0);
}

// When no point scores below 9.9e99 (every S NaN here) the search returns
// 9.9e99 and reports the lower ends of the grid, not values left over from
// an earlier search.
TEST_F(SearchTest, NoImprovingPointReportsTheGridMinima) {
    overfull_code13();
    minp[0] = 0.6, maxp[0] = 0.8, step[0] = 2;
    minOMEGA = 1, maxOMEGA = 2, stepOMEGA = 1;
    sfs[1] = NAN;
    bestOMEGA = 77, bestTAU = 77;
    test::Captured out;
    EXPECT_EQ(FindMaxLikelihood(0), 9.9e99);
    EXPECT_EQ(evaluations(out.text), 6);
    EXPECT_EQ(param_est[0][0], 0.6);
    EXPECT_EQ(param_est[0][3], 0.0);
    EXPECT_EQ(bestOMEGA, 1.0);
    EXPECT_EQ(bestTAU, 0.0);
    const std::string tail = format("maxL = %f\n", 9.9e99);
    EXPECT_EQ(out.text.substr(out.text.size() - tail.size()), tail);
}

TEST_F(SearchTest, GradientSearchIsRefused) {
    run_type = 2;
    test::Captured out;
    try {
        FindMaxLikelihood(0);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text,
                  "Gradient search is not yet supported in this version of korrin; please use "
                  "grid search\n");
        EXPECT_EQ(e.stream, Stream::Out);
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(out.text, "");
}

}  // namespace
}  // namespace dfe
