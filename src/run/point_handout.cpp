/*
 * Turns the points of a search into units of work and decides which unit goes out next. point_rows
 * joins neighbouring points into rows, cut_rows splits those rows, and begin lays the resulting
 * units out as chains with a cost each. After that, pick hands out a unit, done stores the run it
 * ended with and unlocks its chain, and take_run passes that run to the unit picked next from the
 * same chain. The calls share the chain records, so each unit must be picked before it is reported
 * done. lent_threads stands apart and keeps no state.
 */
#include "run/point_handout.h"

#include <algorithm>

#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

std::vector<PointUnit> point_rows(const std::vector<DemographicPoint>& todo) {
    // One coefficient per point: a type of a single point mass whose
    // distribution grid is one point.
    bool one_coefficient = distrib == 0 || distrib == 1 || distrib == 16;
    // A single dimension with maxp above minp gives the grid more than one point and rules rows
    // out.
    for (int d = 0; d < num_dims; d++) one_coefficient = one_coefficient && !(maxp[d] > minp[d]);
    std::vector<PointUnit> rows;
    for (std::size_t k = 0; k < todo.size(); k++) {
        if (one_coefficient && !rows.empty()) {
            const DemographicPoint& a = todo[k - 1];
            const DemographicPoint& b = todo[k];
            // Neighbours in the search's loop order too (a resumed search
            // may lack points its checkpoint holds): a rank is told the first
            // point's index and the count.
            if (a.OMEGA == b.OMEGA && a.OMEGA_B == b.OMEGA_B && a.TAU_B == b.TAU_B &&
                a.OMEGA_B2 == b.OMEGA_B2 && a.TAU_B2 == b.TAU_B2 && a.TAU < b.TAU &&
                b.index == a.index + 1) {
                rows.back().count++;
                continue;
            }
        }
        // Also reached when TAU repeats or falls, since a row must rise strictly.
        rows.push_back(PointUnit{k, 1, false});
    }
    return rows;
}

std::vector<PointUnit> cut_rows(const std::vector<PointUnit>& rows,
                                const std::vector<DemographicPoint>& todo, std::size_t computers) {
    // About eight pieces per computer over the grid keep the idle end short,
    // and a piece still costs many steps beside the hand-over of its run (a
    // density of Ne + Ne + 1 values).
    std::size_t pieces = 1;
    // Rounds up: 4 computers and 10 rows give (32 + 9) / 10 = 4 pieces per row. The test also
    // keeps an empty list of rows from dividing by zero.
    if (rows.size() > computers) pieces = (8 * computers + rows.size() - 1) / rows.size();
    std::vector<PointUnit> units;
    for (const PointUnit& row : rows) {
        // Cut where the time run so far reaches each share of the row's last
        // TAU, every piece at least one point.
        const std::size_t end = row.first + row.count;
        const double total = todo[end - 1].TAU;
        std::size_t start = row.first;
        for (std::size_t p = 1; start < end; p++) {
            std::size_t stop = start + 1;
            if (p >= pieces) {
                stop = end;
            } else {
                // With TAU 10, 20, 30, 40 and two pieces the first share is 20, so the cut falls
                // after the second point. A long step in TAU can pass several shares at once, and
                // the row then gives fewer units than pieces.
                const double share = total * static_cast<double>(p) / static_cast<double>(pieces);
                while (stop < end && todo[stop - 1].TAU < share) stop++;
            }
            units.push_back(PointUnit{start, stop - start, start != row.first});
            start = stop;
        }
    }
    return units;
}

std::vector<int> lent_threads(const std::vector<int>& machine, const std::vector<bool>& busy,
                              int threads_each) {
    BUG_CHECK(machine.size() == busy.size());
    std::vector<int> lent(machine.size(), 0);
    std::vector<int> machines = machine;
    std::sort(machines.begin(), machines.end());
    machines.erase(std::unique(machines.begin(), machines.end()), machines.end());
    for (const int m : machines) {
        int idle = 0, working = 0;
        for (std::size_t c = 0; c < machine.size(); c++)
            if (machine[c] == m) (busy[c] ? working : idle)++;
        if (working == 0 || idle == 0) continue;
        const int spare = idle * std::max(1, threads_each);
        // The remainder goes out one thread at a time: 3 spare threads for 2 busy computers give 2
        // and 1.
        int extra = spare % working;
        for (std::size_t c = 0; c < machine.size(); c++)
            if (machine[c] == m && busy[c]) lent[c] = spare / working + (extra-- > 0 ? 1 : 0);
    }
    return lent;
}

void PointHandout::begin(const std::vector<PointUnit>& units,
                         const std::vector<DemographicPoint>& todo, std::size_t window,
                         std::size_t head) {
    std::vector<double> costs;
    std::vector<std::size_t> row_lengths;
    bool pieces = false;
    for (const PointUnit& unit : units) {
        // A continuing unit reads the point just before its own, so the units must still be in the
        // order cut_rows made them. TAU 10, 20, 30, 40 cut in the middle costs 20 and 20, not 20
        // and 40.
        const double from = unit.continues ? todo[unit.first - 1].TAU : 0.0;
        costs.push_back(todo[unit.first + unit.count - 1].TAU - from);
        if (unit.continues) {
            BUG_CHECK(!row_lengths.empty());
            row_lengths.back()++;
            pieces = true;
        } else {
            row_lengths.push_back(1);
        }
    }
    begin(std::move(costs), row_lengths, window, pieces ? 0 : head);
}

void PointHandout::begin(std::vector<double> costs, std::size_t window, std::size_t head) {
    // Sized before costs is moved from in the next statement.
    const std::vector<std::size_t> ones(costs.size(), 1);
    begin(std::move(costs), ones, window, head);
}

void PointHandout::begin(std::vector<double> costs, const std::vector<std::size_t>& chain_lengths,
                         std::size_t window, std::size_t head) {
    costs_ = std::move(costs);
    handed_.assign(costs_.size(), false);
    chains_.clear();
    chain_of_.assign(costs_.size(), 0);
    std::size_t u = 0;
    for (const std::size_t length : chain_lengths) {
        // The lengths must be positive and together cover the costs exactly, or a unit would
        // belong to no chain.
        BUG_CHECK(length > 0 && u + length <= costs_.size());
        Chain c;
        c.first = c.next = u;
        c.count = length;
        for (std::size_t i = u; i < u + length; i++) {
            c.left += costs_[i];
            chain_of_[i] = chains_.size();
        }
        chains_.push_back(c);
        u += length;
    }
    BUG_CHECK(u == costs_.size());
    // A window of 0 would leave pick nothing to look at, and the search could not advance.
    window_ = std::max<std::size_t>(1, window);
    to_hand_ = costs_.size();
    head_ = head;
    first_ = 0;
}

std::size_t PointHandout::pick() {
    const std::size_t end = std::min(chains_.size(), first_ + window_);
    std::size_t best = kNone;
    for (std::size_t c = first_; c < end; c++) {
        const Chain& ch = chains_[c];
        if (ch.out || ch.next == ch.first + ch.count) continue;
        // With single-unit chains of cost 5, 1 and 9, a window of 3 and a head of 1, the order is
        // 5, 9, 1 while the window stays at the first chain.
        if (best == kNone && c < first_ + head_) {
            best = c;
            break;
        }
        // The strict comparison keeps the earlier chain on a tie.
        if (best == kNone || ch.left > chains_[best].left) best = c;
    }
    // This does not mean the search is over: the chains in the window may be waiting for done, or
    // for replaying to move the window on.
    if (best == kNone) return kNone;
    Chain& ch = chains_[best];
    const std::size_t u = ch.next++;
    handed_[u] = true;
    to_hand_--;
    ch.left -= costs_[u];
    // The chain is blocked only if a unit remains to wait for this one, which is why its last unit
    // needs no done.
    ch.out = ch.next < ch.first + ch.count;
    return u;
}

void PointHandout::done(std::size_t u, std::string run) {
    BUG_CHECK(u < costs_.size() && handed_[u]);
    Chain& c = chains_[chain_of_[u]];
    c.out = false;
    c.run = std::move(run);
}

std::string PointHandout::take_run(std::size_t u) {
    BUG_CHECK(u < costs_.size() && handed_[u] && !first_of_chain(u));
    // Moves the run out, so it can be taken only once per unit. It is in place by then, because
    // pick skips the chain until done has stored it.
    return std::move(chains_[chain_of_[u]].run);
}

}  // namespace dfe
