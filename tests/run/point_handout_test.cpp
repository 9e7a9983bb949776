// The hand-out shared by the workers and the ranks: within the window the
// costliest unit first (the earliest of equal cost), but the next units to
// replay first for as many computers as given; never a unit beyond the
// window, each unit once; a unit of a chain only after the one before it is
// done, the chain with the most work left first. And the cutting of rows
// of TAU into pieces.
#include "run/point_handout.h"

#include <gtest/gtest.h>

#include <vector>

#include "run/reset_state.h"
#include "state/state.h"

namespace dfe {
namespace {

TEST(PointHandout, CostliestWithinTheWindowFirstEachOnce) {
    PointHandout h;
    //            0    1    2    3    4    5
    h.begin({0.2, 0.5, 0.5, 0.9, 0.1, 1.0}, 4);
    // Window 0..3: 3 (0.9), then 1 before 2 (equal cost, earlier first), then 0.
    EXPECT_EQ(h.pick(), 3u);
    EXPECT_EQ(h.pick(), 1u);
    EXPECT_EQ(h.pick(), 2u);
    EXPECT_EQ(h.pick(), 0u);
    // Unit 5, the costliest of all, stays out until the window reaches it.
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    h.replaying(1);
    EXPECT_EQ(h.pick(), 4u);
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    h.replaying(2);
    EXPECT_EQ(h.pick(), 5u);
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    for (std::size_t u = 0; u < h.size(); u++) EXPECT_TRUE(h.handed(u));
    // The end of the list bounds the window; a new search starts afresh.
    h.replaying(6);
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    h.begin({0.3, 0.3}, 10);
    EXPECT_EQ(h.pick(), 0u);
    EXPECT_EQ(h.pick(), 1u);
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    h.begin({}, 0);
    EXPECT_EQ(h.pick(), PointHandout::kNone);
}

TEST(PointHandout, TheNextUnitsToReplayGoFirstForTheComputersGiven) {
    PointHandout h;
    //            0    1    2    3    4    5
    h.begin({0.2, 0.5, 0.5, 0.9, 0.1, 1.0}, 4, 2);
    // Units 0 and 1 are among the next two to replay; then costliest first.
    EXPECT_EQ(h.pick(), 0u);
    EXPECT_EQ(h.pick(), 1u);
    EXPECT_EQ(h.pick(), 3u);
    EXPECT_EQ(h.pick(), 2u);
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    // Window 3..6 from unit 3 on: unit 4 is one of the next two.
    h.replaying(3);
    EXPECT_EQ(h.pick(), 4u);
    EXPECT_EQ(h.pick(), 5u);
}

TEST(PointHandout, AChainGoesOnOnlyWhenItsLastUnitIsDoneMostWorkLeftFirst) {
    PointHandout h;
    // Chains 0: units 0-2 (cost 0.3 each), 1: unit 3 (0.5), 2: units 4-5
    // (0.4, 0.4), 3: unit 6 (1.0, beyond a window of three chains).
    h.begin({0.3, 0.3, 0.3, 0.5, 0.4, 0.4, 0.1}, {3, 1, 2, 1}, 3);
    EXPECT_TRUE(h.first_of_chain(4) && !h.last_of_chain(4) && h.last_of_chain(5));
    EXPECT_EQ(h.chain_of(5), 2u);
    // Work left: chain 0 0.9, chain 2 0.8, chain 1 0.5.
    EXPECT_EQ(h.pick(), 0u);
    EXPECT_EQ(h.pick(), 4u);
    EXPECT_EQ(h.pick(), 3u);
    // Every chain in the window waits for a unit.
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    // A unit's run goes with the next unit of its chain.
    h.done(4, "run of 4");
    EXPECT_EQ(h.pick(), 5u);
    EXPECT_EQ(h.take_run(5), "run of 4");
    h.done(0, "run of 0");
    // Chain 0 has 0.6 left; the next unit goes, and then waits again.
    EXPECT_EQ(h.pick(), 1u);
    EXPECT_EQ(h.take_run(1), "run of 0");
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    h.done(1, "run of 1");
    EXPECT_EQ(h.pick(), 2u);
    EXPECT_EQ(h.take_run(2), "run of 1");
    // Chain 3, the costliest, waits until the window reaches it.
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    h.replaying(1);
    EXPECT_EQ(h.pick(), 6u);
    EXPECT_EQ(h.pick(), PointHandout::kNone);
    for (std::size_t u = 0; u < h.size(); u++) EXPECT_TRUE(h.handed(u));
}

TEST(LentThreads, IdleComputersLendToTheBusyOnesOfTheirMachine) {
    struct Case {
        const char* what;
        std::vector<int> machine;
        std::vector<bool> busy;
        int threads_each;
        std::vector<int> lent;
    } cases[] = {
        {"three idle for two busy", {0, 0, 0, 0, 0}, {true, false, true, false, false}, 1,
         {2, 0, 1, 0, 0}},
        {"two threads each", {0, 0, 0}, {false, true, false}, 2, {0, 4, 0}},
        {"only within a machine", {0, 0, 5, 5}, {true, false, true, true}, 1, {1, 0, 0, 0}},
        {"all busy", {0, 0}, {true, true}, 1, {0, 0}},
        {"all idle", {0, 0}, {false, false}, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lent_threads(c.machine, c.busy, c.threads_each), c.lent);
    }
}

TEST(PointHandout, AllHandedOnceTheLastUnitIsOut) {
    PointHandout h;
    h.begin({0.1, 0.2}, 4);
    EXPECT_FALSE(h.all_handed());
    h.pick();
    EXPECT_FALSE(h.all_handed());
    h.pick();
    EXPECT_TRUE(h.all_handed());
}

// A grid of `rows` OMEGA values by the TAU values given, in loop order.
std::vector<DemographicPoint> grid(int rows, const std::vector<double>& taus) {
    std::vector<DemographicPoint> todo;
    for (int r = 0; r < rows; r++)
        for (double tau : taus) {
            DemographicPoint p;
            p.index = static_cast<std::int64_t>(todo.size());
            p.OMEGA = 0.5 + r;
            p.TAU = tau;
            todo.push_back(p);
        }
    return todo;
}

TEST(PointRows, RowsOfOneCoefficientInPiecesOfAboutEqualTime) {
    reset_state();
    distrib = 1;
    num_dims = 1;
    minp[0] = maxp[0] = -3;
    const std::vector<double> taus = {0.1, 0.25, 0.3, 0.45, 0.5, 0.65, 0.7, 0.8};
    // Rows only where TAU rises between neighbours of the loop.
    std::vector<DemographicPoint> todo = grid(3, taus);
    ASSERT_EQ(point_rows(todo).size(), 3u);
    // Fewer rows than computers: whole rows.
    EXPECT_EQ(cut_rows(point_rows(todo), todo, 3).size(), 3u);
    // 3 rows on 2 computers: six pieces a row at most (8 x 2 over 3 rows),
    // each ending at the first point whose TAU reaches the next sixth of the
    // row's last TAU (0.8), every piece at least one point, the first of a
    // row continuing nothing.
    const auto units = cut_rows(point_rows(todo), todo, 2);
    ASSERT_EQ(units.size(), 18u);
    const std::size_t firsts[] = {0, 2, 3, 4, 6, 7};
    for (std::size_t i = 0; i < 6; i++) {
        EXPECT_EQ(units[i].first, firsts[i]);
        EXPECT_EQ(units[i].continues, i > 0);
    }
    EXPECT_EQ(units[6].first, 8u);
    EXPECT_FALSE(units[6].continues);
    // A point missing from the loop (a resumed search) ends its row there;
    // a distribution grid of several points makes every point a unit.
    todo.erase(todo.begin() + 3);
    EXPECT_EQ(point_rows(todo).size(), 4u);
    maxp[0] = -2;
    EXPECT_EQ(point_rows(todo).size(), todo.size());
    reset_state();
}

}  // namespace
}  // namespace dfe
