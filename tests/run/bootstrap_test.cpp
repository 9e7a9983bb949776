#include "run/bootstrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "numeric/arrays.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

// x[k] = k^2 makes every average of two ranks name its ranks. The pairs are
// floor/ceil of N/40 (lo) and of 39N/40, less one (hi).
TEST(BootstrapSummary, IntervalRanksForTheTabulatedSizes) {
    struct Case {
        int N, lo1, lo2, hi1, hi2;
    } cases[] = {
        {2, 0, 1, 0, 1},    {10, 0, 1, 8, 9},     {20, 0, 1, 18, 19},      {40, 1, 1, 38, 38},
        {100, 2, 3, 96, 97}, {200, 5, 5, 194, 194}, {1000, 25, 25, 974, 974},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.N);
        std::vector<double> x(static_cast<std::size_t>(c.N));
        for (int k = 0; k < c.N; k++) x[static_cast<std::size_t>(k)] = double(k) * k;
        const ColumnSummary s = summarise_sorted(x.data(), c.N);
        auto sq = [](int k) { return double(k) * k; };
        EXPECT_EQ(s.lo, 0.5 * sq(c.lo1) + 0.5 * sq(c.lo2));
        EXPECT_EQ(s.hi, 0.5 * sq(c.hi1) + 0.5 * sq(c.hi2));
        EXPECT_EQ(s.min, 0.0);
        EXPECT_EQ(s.max, sq(c.N - 1));
    }
}

// N = 2: sd = |x1 - x0| / sqrt 2, both bounds the mean.
TEST(BootstrapSummary, TwoEstimates) {
    const double x[2] = {1, 4};
    const ColumnSummary s = summarise_sorted(x, 2);
    EXPECT_EQ(s.mean, 2.5);
    EXPECT_NEAR(s.sd, 3 / std::sqrt(2.0), 1e-15);
    EXPECT_EQ(s.lo, 2.5);
    EXPECT_EQ(s.hi, 2.5);
}

class BootstrapTable : public testing::Test {
protected:
    void SetUp() override { reset_state(); }
    void TearDown() override { reset_state(); }

    // The table for rows given as columns of estimates, one row per iteration.
    std::string table(const std::vector<std::vector<double>>& rows, int dims) {
        num_iter = static_cast<int>(rows.size());
        num_dims = dims;
        param_est_rows = num_iter + 2;
        param_est = dmatrix(0, param_est_rows - 1, 0, num_dims);
        for (int i = 0; i < num_iter; i++)
            for (int d = 0; d < dims; d++) param_est[i][d] = rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(d)];
        std::FILE* f = std::tmpfile();
        write_bootstrap_table(f);
        std::rewind(f);
        std::string text;
        for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
        std::fclose(f);
        return text;
    }
};

const std::string kHeader = "\nPARAM\t\t95% C.I.\t\t[min, max]\n";

TEST_F(BootstrapTable, HundredEstimatesInAnyOrder) {
    // 1..100 in the order (37 k mod 100) + 1, a permutation.
    // mean 50.5; sd = sqrt(100 (100^2 - 1) / 12 / 99) = 29.0115;
    // lo = (x[2] + x[3]) / 2 = 3.5, hi = (x[96] + x[97]) / 2 = 97.5.
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < 100; k++) rows.push_back({double((37 * k) % 100 + 1)});
    EXPECT_EQ(table(rows, 1),
              kHeader + "0\t50.500\t29.011\t( 3.500, 97.500)\t[ 1.000, 100.000]\n");
}

// Each column is summarised on its own sort: sorting by column 1 afterwards
// does not change the line of column 0.
TEST_F(BootstrapTable, ColumnsAreSummarisedOneAfterAnother) {
    // Column 0: 1, 2, 3 -> lo = (x0 + x1)/2, hi = (x1 + x2)/2 for N = 3.
    EXPECT_EQ(table({{3, 10}, {1, 30}, {2, 20}}, 2),
              kHeader + "0\t 2.000\t 1.000\t( 1.500,  2.500)\t[ 1.000,  3.000]\n"
                        "1\t20.000\t10.000\t(15.000, 25.000)\t[10.000, 30.000]\n");
}

// One estimate: 0/0 for the sd and ranks outside the single row; the table
// clamps the ranks to that row and prints sd 0.
TEST_F(BootstrapTable, SingleEstimate) {
    EXPECT_EQ(table({{2.5}}, 1),
              kHeader + "0\t 2.500\t 0.000\t( 2.500,  2.500)\t[ 2.500,  2.500]\n");
}

TEST_F(BootstrapTable, NoParametersHeaderOnly) { EXPECT_EQ(table({{}, {}}, 0), kHeader); }

// sfs[j] = poidev(saved[j]) for j = 0..n in order, entry 0 included; the
// values from a separate transcription of the generator and poidev.
TEST(Resample, DrawsEveryEntryInIndexOrder) {
    test::ModelSettings m;
    m.samplesize = 3;
    test::set_model(m);
    resample_sfs({0.0, 5.0, 11.999, 2.5});
    EXPECT_EQ(sfs, (std::vector<double>{0, 12, 8, 1}));
    EXPECT_EQ(seed1, 17059);
    EXPECT_EQ(seed2, 21111);
    EXPECT_EQ(seed3, 24845);
    reset_state();
}

}  // namespace
}  // namespace dfe

namespace dfe {
namespace {

// With two observed spectra each resample draws the selected spectrum from
// the run's generator, as a run with one spectrum does, and the neutral one
// from a generator of its own that starts from the seeds 5, 2027, 311.
TEST(BootstrapResample, NeutralDrawsLeaveTheSelectedDrawsAlone) {
    test::ModelSettings m;
    m.samplesize = 6;
    test::set_model(m);
    const std::vector<double> selected = {0, 30, 12.5, 7, 3, 0.5, 40};
    const std::vector<double> neutral = {0, 50, 21, 15, 9, 4, 60};

    // Three resamples of the selected spectrum alone.
    std::vector<std::vector<double>> alone;
    for (int i = 0; i < 3; i++) {
        resample_sfs(selected);
        alone.push_back(sfs);
    }
    // The neutral generator's stream: the same draws from its seeds.
    test::set_model(m);
    seed1 = 5;
    seed2 = 2027;
    seed3 = 311;
    std::vector<std::vector<double>> neutral_alone;
    for (int i = 0; i < 3; i++) {
        resample_sfs(neutral);
        neutral_alone.push_back(sfs);
    }

    test::set_model(m);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        resample_sfs(selected);
        resample_neutral_sfs(neutral);
        EXPECT_EQ(sfs, alone[static_cast<std::size_t>(i)]);
        EXPECT_EQ(neut_exp_sfs, neutral_alone[static_cast<std::size_t>(i)]);
    }
    reset_state();
}

}  // namespace
}  // namespace dfe
