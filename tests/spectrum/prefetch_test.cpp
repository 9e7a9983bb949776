// A stage's new spectra computed ahead on several threads, in groups of
// lanes, against the same requests served one at a time: the same values,
// cache rows, messages and memory of the process-wide solver.
#include "spectrum/prefetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "numeric/errors.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "spectrum/cache.h"
#include "support/model.h"

namespace dfe {
namespace {

struct Outcome {
    std::vector<double> values, rows, u, continued;
    std::string said;
    double lasttime, lastGAMMA;
};

// Requests bin 1 of every coefficient in order at TAU = tau, after the
// look-ahead on `threads` threads when ahead. The process-wide solver first
// ran gammas[0] to a shorter TAU, so the first new row continues that run.
// Then continues the solver's last run to TAU 0.5.
Outcome serve(const std::vector<double>& gammas, double tau, bool ahead, int threads,
              int accurate = 0) {
    test::ModelSettings m;
    m.samplesize = 6;
    m.Ne = 40;
    test::set_model(m);
    accurate_level = accurate;
    OMEGA = 0.8, OMEGA_B = 0.25, TAU_B = 0.1, OMEGA_B2 = 3, TAU_B2 = 0.15;
    TAU = tau / 2;
    Outcome o;
    {
        test::Captured quiet;
        solver.tridag(gammas[0], current_history(), current_constants());
    }
    TAU = tau;
    currj = 1;
    num_threads = threads;
    {
        test::Captured said;
        if (ahead) prefetch_spectrum_rows(gammas.data(), static_cast<int>(gammas.size()));
        for (double g : gammas) o.values.push_back(expectedsfs1(g));
        o.said = said.text;
    }
    stop_prefetch_workers();
    num_threads = 1;
    for (int r = 0; r < iter; r++)
        o.rows.insert(o.rows.end(), esfs.row(r), esfs.row(r) + samplesize + 1);
    o.u = solver.u;
    o.lasttime = solver.lasttime;
    o.lastGAMMA = solver.lastGAMMA;
    TAU = 0.5;
    test::Captured quiet;
    solver.tridag(solver.lastGAMMA, current_history(), current_constants());
    o.continued = solver.u;
    accurate_level = 0;
    return o;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SpectrumPrefetch, GroupsOfLanesGiveTheSerialRowsAndMemory) {
    // 40 coefficients, one repeated and one within 1e-7 of another, so the
    // look-ahead computes 38 new rows: full groups of lanes on 1 thread,
    // groups of several lanes on 3, one or two rows a worker on 15 and 37.
    // And a stage with one new coefficient, asked for three times.
    std::vector<double> many;
    for (int i = 0; i < 38; i++) many.push_back(-40.0 + 2.125 * i);
    many.push_back(many[5]);
    many.push_back(many[20] + 5e-8);
    const std::vector<double> one = {-3.0, -3.0, -3.0};
    for (const auto& gammas : {many, one}) {
        // TAU within the first step: no row takes a step.
        for (double tau : {0.4, grid_constants(40, 100).delt / 2}) {
            const Outcome serial = serve(gammas, tau, false, 1);
            for (int threads : {1, 3, 15, 37}) {
                SCOPED_TRACE(testing::Message() << gammas.size() << " coefficients, TAU " << tau
                                                << ", " << threads << " threads");
                const Outcome ahead = serve(gammas, tau, true, threads);
                EXPECT_TRUE(same_bits(ahead.values, serial.values));
                EXPECT_TRUE(same_bits(ahead.rows, serial.rows));
                EXPECT_TRUE(same_bits(ahead.u, serial.u));
                EXPECT_TRUE(same_bits(ahead.continued, serial.continued));
                EXPECT_EQ(ahead.lasttime, serial.lasttime);
                EXPECT_EQ(ahead.lastGAMMA, serial.lastGAMMA);
                EXPECT_EQ(ahead.said, serial.said);
            }
        }
    }
    EXPECT_EQ(serve(many, 0.4, false, 1).rows.size(), 38u * 7);
}

TEST(SpectrumPrefetch, AccurateRowsInLanesAreTheSerialRows) {
    // Deleterious rows of three grids, beneficial rows of two, rows that
    // have forgotten the history (up to -90 here): lanes of one grid mixed
    // across rows of different plans, on 1 thread and on several.
    std::vector<double> many;
    for (int i = 0; i < 30; i++) many.push_back(-90.0 + 4.125 * i);
    many.push_back(many[7]);
    for (int level : {2, 3}) {
        const Outcome serial = serve(many, 0.4, false, 1, level);
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << threads << " threads");
            const Outcome ahead = serve(many, 0.4, true, threads, level);
            EXPECT_TRUE(same_bits(ahead.values, serial.values));
            EXPECT_TRUE(same_bits(ahead.rows, serial.rows));
            EXPECT_TRUE(same_bits(ahead.u, serial.u));
            EXPECT_EQ(ahead.said, serial.said);
        }
    }
}

// Accurate rows that meet a fatal condition together in the lanes: the
// stage raises the condition of its first row, with what a serial request
// says, on one thread and on several.
TEST(SpectrumPrefetch, AFatalConditionOfAccurateLanesIsTheSerialOne) {
    auto first_request = [](bool ahead, int threads) {
        test::ModelSettings m;
        m.samplesize = 6;
        m.Ne = 40;
        test::set_model(m);
        accurate_level = 2;
        OMEGA = 0.8, OMEGA_B = 0.01, TAU_B = 0.1, TAU = 0.4;  // 1/OMEGA_B beyond Ne/2
        currj = 1;
        num_threads = threads;
        std::vector<double> gammas;
        for (int i = 0; i < 12; i++) gammas.push_back(-3.0 + i);
        std::string text;
        test::Captured said;
        try {
            if (ahead) prefetch_spectrum_rows(gammas.data(), static_cast<int>(gammas.size()));
            expectedsfs1(gammas[0]);
        } catch (const FatalError& e) {
            text = e.text;
        }
        stop_prefetch_workers();
        num_threads = 1;
        accurate_level = 0;
        return text + "|" + said.text;
    };
    const std::string serial = first_request(false, 1);
    EXPECT_NE(serial.find("Ne too small for given OMEGA_B"), std::string::npos) << serial;
    for (int threads : {1, 3}) EXPECT_EQ(first_request(true, threads), serial) << threads << " threads";
}

// A point computed apart from the points before it notes where its first
// solver run began; the look-ahead of its later stages hands the
// process-wide solver the memory of their last row, and must leave that
// note alone.
TEST(SpectrumPrefetch, KeepsWhatTheSolverNotedOfItsFirstRun) {
    test::ModelSettings m;
    m.samplesize = 6;
    m.Ne = 40;
    test::set_model(m);
    OMEGA = 0.8, TAU = 0.3;
    currj = 1;
    std::vector<double> gammas;
    for (int i = 0; i < 12; i++) gammas.push_back(-20.0 + 1.5 * i);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        iter = 0;
        num_threads = threads;
        test::Captured quiet;
        solver.forget_and_watch_first_run();
        expectedsfs1(-0.25);  // the first run, made where it is requested
        prefetch_spectrum_rows(gammas.data(), static_cast<int>(gammas.size()));
        for (double g : gammas) expectedsfs1(g);
        EXPECT_EQ(solver.lastGAMMA, gammas.back());
        const DiffusionSolver::FirstRun first = solver.take_first_run();
        EXPECT_TRUE(first.seen);
        EXPECT_EQ(first.gamma, -0.25);
        stop_prefetch_workers();
    }
    num_threads = 1;
    reset_state();
}

}  // namespace
}  // namespace dfe
