// Which unit of work of a search goes to a computer that has become free:
// shared by the worker processes of dfescan --threads and the ranks of
// dfescan-mpi, which both replay the records in loop order.
//
// A unit is one demographic point or (for the workers) a row of points
// computed in order. Units are handed out no further than `window` units
// ahead of the one replayed next, so that the records waiting for their turn
// stay bounded. Within the window the costliest unit goes first (its cost is
// given by the caller: the time its histories run, TAU, for the last point
// of the unit), so that long units do not come last; of equal cost, the
// earliest first.
#pragma once

#include <cstddef>
#include <vector>

namespace dfe {

class PointHandout {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // A new search: the cost of every unit in loop order.
    void begin(std::vector<double> costs, std::size_t window);

    // The unit to hand out now (marked as handed out), or kNone when every
    // unit within the window is out already.
    std::size_t pick();

    // Unit `u` is the one replayed next: the window starts there.
    void replaying(std::size_t u) { first_ = u; }

    bool handed(std::size_t u) const { return handed_[u]; }
    std::size_t size() const { return costs_.size(); }

private:
    std::vector<double> costs_;
    std::vector<bool> handed_;
    std::size_t window_ = 1;
    std::size_t first_ = 0;
};

}  // namespace dfe
