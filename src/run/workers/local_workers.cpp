#include "run/workers/local_workers.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "numeric/errors.h"
#include "run/driver.h"
#include "state/state.h"

namespace dfe {

namespace {

// How `threads` cores are shared out over `units` units of work: worker
// processes and the threads of each one's integration stages.
struct CoreSplit {
    int workers = 1;
    int threads_each = 1;
};

CoreSplit split_cores(int threads, std::size_t units) {
    // The points of a grid are independent and each a sizeable piece of
    // work, so a worker per core gains more than threads within a point:
    // the stages of a point share out only its new coefficients, and point
    // masses have none to share. Threads go to the stages only where there
    // are fewer points than cores.
    CoreSplit s;
    const int t = std::max(1, threads);
    s.workers = units < static_cast<std::size_t>(t) ? std::max(1, static_cast<int>(units)) : t;
    s.threads_each = std::max(1, t / s.workers);
    return s;
}

}  // namespace

LocalWorkers::~LocalWorkers() { stop(); }

bool LocalWorkers::serves(std::size_t count) const {
    // One thread stays one process; a single point is computed in order,
    // with every thread on its stages.
    return num_threads > 1 && count > 1;
}

void LocalWorkers::begin(const std::vector<DemographicPoint>& todo) {
    end_workers(true);
    BUG_CHECK(waiting_.empty());
    todo_ = todo;
    next_ = next_unit_ = 0;
    const CoreSplit split = split_cores(num_threads, static_cast<std::size_t>(make_units()));
    // A unit costs the time its histories run: from the TAU of the point
    // before it in its row (0 for a row's first point) to its last TAU.
    std::vector<double> costs;
    std::vector<std::size_t> row_lengths;
    for (std::size_t u = 0; u < units_.size(); u++) {
        const Unit& unit = units_[u];
        const bool continues = continues_row_[u];
        const double from = continues ? todo_[unit.first - 1].TAU : 0.0;
        costs.push_back(todo_[unit.first + unit.count - 1].TAU - from);
        if (continues)
            row_lengths.back()++;
        else
            row_lengths.push_back(1);
    }
    // Rows in pieces go by the work they have left alone: a row started
    // early would otherwise take the workers from the rows not yet begun.
    const bool pieces = std::find(continues_row_.begin(), continues_row_.end(), true) !=
                        continues_row_.end();
    const auto workers = static_cast<std::size_t>(split.workers);
    handout_.begin(std::move(costs), row_lengths, workers * 2 + 2, pieces ? 0 : workers);

    // A worker that cannot be started (a limit on processes, say) leaves its
    // share to the others; without any, next() computes the points here.
    for (int w = 0; w < split.workers; w++) {
        Worker worker;
        worker.process = std::make_unique<PointWorker>();
        if (!worker.process->start(todo_, split.threads_each)) break;
        workers_.push_back(std::move(worker));
    }
    hand_out();
}

int LocalWorkers::make_units() {
    units_.clear();
    continues_row_.clear();
    // One coefficient per point: a type of a single point mass whose
    // distribution grid is one point.
    bool one_coefficient = distrib == 0 || distrib == 1 || distrib == 16;
    for (int d = 0; d < num_dims; d++) one_coefficient = one_coefficient && !(maxp[d] > minp[d]);
    std::vector<Unit> rows;
    for (std::size_t k = 0; k < todo_.size(); k++) {
        if (one_coefficient && !rows.empty()) {
            const DemographicPoint& a = todo_[k - 1];
            const DemographicPoint& b = todo_[k];
            if (a.OMEGA == b.OMEGA && a.OMEGA_B == b.OMEGA_B && a.TAU_B == b.TAU_B &&
                a.OMEGA_B2 == b.OMEGA_B2 && a.TAU_B2 == b.TAU_B2 && a.TAU < b.TAU) {
                rows.back().count++;
                continue;
            }
        }
        rows.push_back(Unit{k, 1});
    }
    const int workers = split_cores(num_threads, rows.size()).workers;
    // With more rows than workers, a row in pieces lets every worker share
    // the last round: about eight pieces per worker over the grid keep the
    // idle end short, and a piece still costs many steps beside the hand-over
    // of its run (a density of Ne + Ne + 1 values).
    std::size_t pieces = 1;
    if (rows.size() > static_cast<std::size_t>(workers))
        pieces = (8 * static_cast<std::size_t>(workers) + rows.size() - 1) / rows.size();
    for (const Unit& row : rows) {
        // Cut where the time run so far reaches each share of the row's last
        // TAU, every piece at least one point.
        const std::size_t end = row.first + row.count;
        const double total = todo_[end - 1].TAU;
        std::size_t start = row.first;
        for (std::size_t p = 1; start < end; p++) {
            std::size_t stop = start + 1;
            if (p >= pieces) {
                stop = end;
            } else {
                const double share = total * static_cast<double>(p) / static_cast<double>(pieces);
                while (stop < end && todo_[stop - 1].TAU < share) stop++;
            }
            continues_row_.push_back(start != row.first);
            units_.push_back(Unit{start, stop - start});
            start = stop;
        }
    }
    return workers;
}

void LocalWorkers::hand_out() {
    for (Worker& w : workers_) {
        if (w.owed > 0 || w.run_owed) continue;
        const std::size_t pick = handout_.pick();
        if (pick == PointHandout::kNone) return;
        const std::size_t row = handout_.chain_of(pick);
        const bool continues = !handout_.first_of_chain(pick);
        const bool hands_on = !handout_.last_of_chain(pick);
        std::string from;
        if (continues) {
            const auto run = runs_.find(row);
            BUG_CHECK(run != runs_.end());
            from = std::move(run->second);
            runs_.erase(run);
        }
        w.process->ask(units_[pick].first, units_[pick].count, continues ? &from : nullptr,
                       hands_on);
        w.unit = pick;
        w.owed = units_[pick].count;
        w.run_owed = hands_on;
    }
}

void LocalWorkers::receive_one() {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    for (std::size_t w = 0; w < workers_.size(); w++)
        if (workers_[w].owed > 0 || workers_[w].run_owed) {
            fds.push_back(pollfd{workers_[w].process->fd(), POLLIN, 0});
            owner.push_back(w);
        }
    BUG_CHECK(!fds.empty());
    while (poll(fds.data(), fds.size(), -1) < 0) BUG_CHECK(errno == EINTR);
    for (std::size_t i = 0; i < fds.size(); i++) {
        if (fds[i].revents == 0) continue;
        Worker& w = workers_[owner[i]];
        const int number = static_cast<int>(owner[i]) + 1;
        std::size_t k = 0;
        PointRecord r;
        std::string why, run;
        switch (w.process->receive(&k, &r, &why, nullptr, &run)) {
        case PointWorker::Reply::Died:
            fatal("Error: worker process %d of --threads ended before its work was done%s", number,
                  why.c_str());
        case PointWorker::Reply::Ended:
            fatal("Error: worker process %d of --threads ended before its work was done: %s", number,
                  why.c_str());
        case PointWorker::Reply::Run:
            // The run after the unit's last point: the row's next piece can go.
            BUG_CHECK(w.run_owed && w.owed == 0);
            w.run_owed = false;
            runs_[handout_.chain_of(w.unit)] = std::move(run);
            handout_.done(w.unit);
            continue;
        case PointWorker::Reply::Record:
            break;
        }
        BUG_CHECK(k < todo_.size() && same_point(r.point, todo_[k]) && w.owed > 0);
        // A failed point ends its row: the worker sends nothing more of it.
        if (r.failed) {
            w.owed = 0;
            w.run_owed = false;
        } else {
            w.owed--;
        }
        waiting_.emplace(k, std::move(r));
    }
}

PointRecord LocalWorkers::next() {
    BUG_CHECK(next_ < todo_.size());
    if (workers_.empty()) return compute_point(todo_[next_++], true);
    hand_out();
    while (waiting_.find(next_) == waiting_.end()) {
        receive_one();
        hand_out();
    }
    PointRecord r = std::move(waiting_.at(next_));
    waiting_.erase(next_);
    next_++;
    if (next_ == units_[next_unit_].first + units_[next_unit_].count && ++next_unit_ < units_.size())
        handout_.replaying(handout_.chain_of(next_unit_));
    if (next_ == todo_.size()) {
        // The search has every record: its workers are idle and end at the
        // end of their streams.
        end_workers(false);
    } else {
        hand_out();
    }
    return r;
}

void LocalWorkers::end_workers(bool kill_them) {
    for (Worker& w : workers_) w.process->end(kill_them);
    workers_.clear();
    waiting_.clear();
    runs_.clear();
}

void LocalWorkers::stop() { end_workers(true); }

int run_program_with_workers(const std::vector<std::string>& args) {
    LocalWorkers workers;
    point_supplier = &workers;
    const int status = run_program(args);
    point_supplier = nullptr;
    workers.stop();
    return status;
}

}  // namespace dfe
