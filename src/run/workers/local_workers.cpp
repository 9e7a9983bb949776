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
    const std::vector<PointUnit> rows = point_rows(todo_);
    const CoreSplit split = split_cores(num_threads, rows.size());
    const auto workers = static_cast<std::size_t>(split.workers);
    threads_each_ = split.threads_each;
    units_ = cut_rows(rows, todo_, workers);
    handout_.begin(units_, todo_, workers * 2 + 2, workers);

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

void LocalWorkers::hand_out() {
    for (Worker& w : workers_) {
        if (w.owed > 0 || w.run_owed) continue;
        const std::size_t pick = handout_.pick();
        if (pick == PointHandout::kNone) return;
        const bool continues = units_[pick].continues;
        const bool hands_on = !handout_.last_of_chain(pick);
        const std::string from = continues ? handout_.take_run(pick) : std::string();
        w.process->ask(units_[pick].first, units_[pick].count, continues ? &from : nullptr,
                       hands_on);
        w.unit = pick;
        w.owed = units_[pick].count;
        w.run_owed = hands_on;
        w.lent = 0;
    }
}

void LocalWorkers::lend_idle_threads() {
    if (!handout_.all_handed()) return;
    const std::vector<int> machine(workers_.size(), 0);
    std::vector<bool> busy;
    for (const Worker& w : workers_) busy.push_back(w.owed > 0 || w.run_owed);
    const std::vector<int> lent = lent_threads(machine, busy, threads_each_);
    for (std::size_t i = 0; i < workers_.size(); i++)
        if (busy[i] && lent[i] != workers_[i].lent) {
            workers_[i].process->lend(lent[i]);
            workers_[i].lent = lent[i];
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
            handout_.done(w.unit, std::move(run));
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
        lend_idle_threads();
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
