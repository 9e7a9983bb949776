// Which unit of work of a search goes to a computer that has become free:
// shared by the worker processes of dfescan --threads and the ranks of
// dfescan-mpi, which both replay the records in loop order.
//
// A unit is one demographic point or (for the workers) a piece of a row of
// points computed in order. The units of one row form a chain: each starts
// where the one before it ended, so it goes out only once that one is done.
// Chains are handed out no further than `window` chains ahead of the one
// replayed next, so that the records waiting for their turn stay bounded.
// Within the window the chain with the most work left goes first (its
// cost is given by the caller: the time its histories run), so that long
// chains do not come last; of equal cost, the earliest first. One exception,
// for `head` computers: the earliest chain with a unit to hand out goes
// first while it is one of the next `head` chains to replay. Costliest first
// alone would hand out the cheap units there last, and every computer that
// ends meanwhile would wait for them to be replayed before the window moves
// on.
#pragma once

#include <cstddef>
#include <vector>

namespace dfe {

class PointHandout {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // A new search of independent units: the cost of every unit in loop
    // order, each a chain of its own.
    void begin(std::vector<double> costs, std::size_t window, std::size_t head = 0);

    // A new search of chains: the cost of every unit in loop order and the
    // number of units of each chain, in order (consecutive units).
    void begin(std::vector<double> costs, const std::vector<std::size_t>& chain_lengths,
               std::size_t window, std::size_t head = 0);

    // The unit to hand out now (marked as handed out), or kNone when no unit
    // within the window can go out yet.
    std::size_t pick();

    // Unit `u` has ended: the next unit of its chain can go out. Not needed
    // for a chain's last unit.
    void done(std::size_t u);

    // Chain `c` holds the unit replayed next: the window starts there.
    void replaying(std::size_t c) { first_ = c; }

    bool handed(std::size_t u) const { return handed_[u]; }
    std::size_t size() const { return costs_.size(); }
    // The chain of unit u, and whether u is the first or last of its chain.
    std::size_t chain_of(std::size_t u) const { return chain_of_[u]; }
    bool first_of_chain(std::size_t u) const { return u == chains_[chain_of_[u]].first; }
    bool last_of_chain(std::size_t u) const {
        const Chain& c = chains_[chain_of_[u]];
        return u + 1 == c.first + c.count;
    }

private:
    struct Chain {
        std::size_t first = 0, count = 0;
        std::size_t next = 0;   // its next unit to hand out
        bool out = false;       // a unit of it is being computed
        double left = 0.0;      // the cost of its units not yet handed out
    };
    std::vector<double> costs_;
    std::vector<bool> handed_;
    std::vector<Chain> chains_;
    std::vector<std::size_t> chain_of_;
    std::size_t window_ = 1;
    std::size_t head_ = 0;
    std::size_t first_ = 0;
};

}  // namespace dfe
