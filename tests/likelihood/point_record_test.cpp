#include "likelihood/point_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "likelihood/likelihood.h"
#include "likelihood/search.h"
#include "run/reset_state.h"
#include "spectrum/cache.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

TEST(PointRecordTest, BytesRoundTripAndCutRecordsAreRefused) {
    PointRecord r;
    r.point = {3, 17, 1.5, 0.25, 0.125, 2.0, 0.5, 0.0103};
    r.messages = std::string("line one\n\0line two\n", 20);
    r.best = -0.1;
    r.best_param[1] = 1e-300;
    r.max_eps = 3e-7;
    r.has_misid = true;
    r.best_misid = 0.045;
    r.ran = true;
    r.end_memory.has_run = true;
    r.end_memory.lasttime = 0.0103125;
    r.end_memory.lastGAMMA = -1;
    r.open = true;
    r.first_run_gamma = -0.0;
    r.first_run_at = 9;
    r.failed = true;
    r.fatal_text = "Error: x\n";
    r.fatal_stream = Stream::Err;
    r.extra[40] = "surface rows";
    r.carries_cache = true;
    r.cache_from = 12;
    r.cache_rows = {-2.5, 1e-300, -0.0, 7};
    r.cache_guess = 13;

    const std::string bytes = encode_point_record(r);
    PointRecord back;
    ASSERT_TRUE(decode_point_record(bytes, &back));
    EXPECT_TRUE(same_point(back.point, r.point));
    EXPECT_EQ(back.messages, r.messages);
    EXPECT_EQ(back.best, r.best);
    EXPECT_EQ(back.best_param[1], 1e-300);
    EXPECT_EQ(back.max_eps, r.max_eps);
    EXPECT_TRUE(back.has_misid);
    EXPECT_EQ(back.best_misid, 0.045);
    EXPECT_TRUE(back.ran && back.end_memory.has_run);
    EXPECT_EQ(back.end_memory.lasttime, r.end_memory.lasttime);
    EXPECT_TRUE(back.open);
    EXPECT_TRUE(std::signbit(back.first_run_gamma));
    EXPECT_EQ(back.first_run_at, 9u);
    EXPECT_TRUE(back.failed);
    EXPECT_EQ(back.fatal_text, r.fatal_text);
    EXPECT_EQ(back.fatal_stream, Stream::Err);
    EXPECT_EQ(back.extra.at(40), "surface rows");
    EXPECT_TRUE(back.carries_cache);
    EXPECT_EQ(back.cache_from, 12);
    EXPECT_EQ(back.cache_rows, r.cache_rows);
    EXPECT_TRUE(std::signbit(back.cache_rows[2]));
    EXPECT_EQ(back.cache_guess, 13);
    EXPECT_EQ(encode_point_record(back), bytes);

    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, bytes.size() / 2, bytes.size() - 1})
        EXPECT_FALSE(decode_point_record(bytes.substr(0, cut), &back)) << "cut at " << cut;
    r.first_run_at = r.messages.size() + 1;  // beyond the messages
    EXPECT_FALSE(decode_point_record(encode_point_record(r), &back));
}

// Computes every point detached, last point first (as far from loop order as
// dispatch can be), on the process-wide solver, and hands the records back
// in order. The memory the search had is put back first, as another process
// would leave it alone.
class ReverseSupplier : public PointSupplier {
public:
    void begin(const std::vector<DemographicPoint>& todo) override {
        const SolverMemory before = solver.memory();
        records.assign(todo.size(), PointRecord{});
        for (std::size_t i = todo.size(); i-- > 0;) records[i] = compute_point(todo[i], true);
        solver.assume_memory(before);
        next_ = 0;
    }
    PointRecord next() override { return records[next_++]; }
    std::vector<PointRecord> records;

private:
    std::size_t next_ = 0;
};

struct RunResult {
    std::string text;
    double S = 0, bestTAU = 0, bestOMEGA = 0, param0 = 0, eps = 0;
};

struct GridCase {
    const char* name;
    double minp0, maxp0, stepp0;
    double minOMEGA, maxOMEGA, stepOMEGA;
    double minTAU, maxTAU, stepTAU;
    bool warns;  // whether the serial search warns that a run will not loop
};

// The search of one case with an evaluation before it (as the report of the
// expected spectrum leaves the solver) and the final evaluation after it.
RunResult run_case(const GridCase& c, PointSupplier* supplier) {
    test::ModelSettings m;
    m.samplesize = 4;
    m.Ne = 100;
    m.distrib = 1;
    m.num_dims = 1;
    test::set_model(m);
    run_type = 1;
    for (int k = 1; k <= 4; k++) sfs[static_cast<std::size_t>(k)] = 10 + k;
    tot_snps = 50;
    param_est_rows = 2;
    param_est = dmatrix(0, 1, 0, 4);
    minp[0] = c.minp0, maxp[0] = c.maxp0, step[0] = c.stepp0;
    minOMEGA = c.minOMEGA, maxOMEGA = c.maxOMEGA, stepOMEGA = c.stepOMEGA;
    minTAU = c.minTAU, maxTAU = c.maxTAU, stepTAU = c.stepTAU;

    RunResult out;
    test::Captured said;
    OMEGA = minOMEGA, TAU = minTAU, param[0] = c.warns ? minp[0] : maxp[0];
    LL(1);
    point_supplier = supplier;
    out.S = FindMaxLikelihood(0);
    point_supplier = nullptr;
    out.bestTAU = bestTAU, out.bestOMEGA = bestOMEGA, out.param0 = param_est[0][0];
    out.eps = max_eps;
    OMEGA = bestOMEGA, TAU = bestTAU, param[0] = param_est[0][0];
    iter = 0;
    LL(1);
    out.text = said.text;
    reset_state();
    return out;
}

// A point computed apart lacks the memory the points before it leave; its
// replay must still give every byte and value of the search in order.
TEST(PointRecordTest, DetachedPointsReplayToTheSerialSearch) {
    const GridCase cases[] = {
        // One coefficient, TAU steps below the solver's time step: every
        // point continues the last and warns that it will not loop.
        {"one coefficient", -1, -1, 1, 1, 1, 1, 0.01, 0.0102, 2, true},
        // Two coefficients: points restart, except the first, which continues
        // the evaluation before the search; OMEGA changes the history.
        {"two coefficients", -2, -1, 1, 1, 2, 1, 0.01, 0.03, 2, true},
        // Nothing to continue: the evaluation before the search is at
        // another coefficient than any point's first.
        {"restarts only", -2, -1, 1, 1, 1, 1, 0.02, 0.03, 1, false},
        // One coefficient across two histories: continuation within each.
        {"two histories", -1, -1, 1, 1, 2, 1, 0.01, 0.0101, 1, true},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult serial = run_case(c, nullptr);
        ReverseSupplier supplier;
        const RunResult apart = run_case(c, &supplier);
        EXPECT_EQ(serial.text.find("will not loop") != std::string::npos, c.warns);
        EXPECT_EQ(apart.text, serial.text);
        EXPECT_EQ(apart.S, serial.S);
        EXPECT_EQ(apart.bestTAU, serial.bestTAU);
        EXPECT_EQ(apart.bestOMEGA, serial.bestOMEGA);
        EXPECT_EQ(apart.param0, serial.param0);
        EXPECT_EQ(apart.eps, serial.eps);
        bool any_open = false;
        for (const PointRecord& r : supplier.records) any_open = any_open || r.open;
        EXPECT_TRUE(any_open);
    }
}

}  // namespace
}  // namespace dfe
