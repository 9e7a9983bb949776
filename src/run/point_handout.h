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
#include <string>
#include <vector>

#include "likelihood/point_record.h"

namespace dfe {

// Consecutive points of a search that one computer computes in order: a row
// of TAU values, a piece of one, or a single point. `continues`: the unit
// continues the row of the unit before it, from the solver's run that unit
// ended with.
struct PointUnit {
    std::size_t first = 0, count = 1;
    bool continues = false;
};

// The units of a search for `computers` computers. On a grid of one
// selection coefficient per point (a neutral fit of the demography, say)
// one thread continues the coefficient's diffusion run from each TAU to the
// next, so a point alone costs its whole history while in order it costs
// the steps from the TAU before: the units are then rows (the points that
// differ in TAU alone, rising), and with more rows than computers each row is
// cut into pieces of about equal cost, so that the last round of rows does
// not leave computers idle. Otherwise every point is a unit.
std::vector<PointUnit> point_rows(const std::vector<DemographicPoint>& todo);
std::vector<PointUnit> cut_rows(const std::vector<PointUnit>& rows,
                                const std::vector<DemographicPoint>& todo, std::size_t computers);

// At the end of a search, when every unit is out: the threads each computer
// gets beyond its own, given the machine of every computer and whether it
// is busy. Each idle computer lends `threads_each` threads to the busy ones
// of its machine, shared out evenly (the earlier busy ones take what does
// not divide); idle computers get 0.
std::vector<int> lent_threads(const std::vector<int>& machine, const std::vector<bool>& busy,
                              int threads_each);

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

    // A new search of the units of cut_rows: each row a chain, a unit's cost
    // the time its histories run (from the TAU before it in its row, 0 for a
    // row's first point, to its last TAU). Rows in pieces go by the work they
    // have left alone, without the rule for the next units to replay: a row
    // begun early would otherwise take the computers from the rows not yet
    // begun.
    void begin(const std::vector<PointUnit>& units, const std::vector<DemographicPoint>& todo,
               std::size_t window, std::size_t head);

    // The unit to hand out now (marked as handed out), or kNone when no unit
    // within the window can go out yet.
    std::size_t pick();

    // Unit `u` has ended with `run` (the solver's run its chain's next unit
    // continues): that unit can go out. Not needed for a chain's last unit.
    void done(std::size_t u, std::string run);

    // For a unit just picked that continues its chain: the run the unit
    // before it ended with (taken from the hand-out).
    std::string take_run(std::size_t u);

    // Chain `c` holds the unit replayed next: the window starts there.
    void replaying(std::size_t c) { first_ = c; }

    bool handed(std::size_t u) const { return handed_[u]; }
    // Whether every unit has been handed out: the end of the search, where
    // idle computers can only lend their cores.
    bool all_handed() const { return to_hand_ == 0; }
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
        std::string run;        // what the unit before its next one ended with
    };
    std::vector<double> costs_;
    std::vector<bool> handed_;
    std::vector<Chain> chains_;
    std::vector<std::size_t> chain_of_;
    std::size_t window_ = 1;
    std::size_t to_hand_ = 0;  // units not yet handed out
    std::size_t head_ = 0;
    std::size_t first_ = 0;
};

}  // namespace dfe
