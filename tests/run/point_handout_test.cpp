// The hand-out shared by the workers and the ranks: within the window the
// costliest unit first (the earliest of equal cost), never a unit beyond
// the window, each unit once.
#include "run/point_handout.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace dfe
