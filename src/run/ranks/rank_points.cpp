#include "run/ranks/rank_points.h"

#include <mpi.h>
#include <poll.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "numeric/bytes.h"
#include "numeric/errors.h"
#include "run/driver.h"
#include "run/options.h"
#include "run/settings.h"
#include "spectrum/solver.h"
#include "state/state.h"

namespace dfe {

namespace {

enum Tag : int {
    kSearch = 1,   // 0 -> rank: a search begins (its index, tot_snps, sfs; with
                   // --neutral-data also tot_neutral, neut_exp_sfs)
    kPoint = 2,    // 0 -> rank: compute these points (the first's index in the search,
                   // the count, flags; with kFromRun a solver's run follows)
    kFinish = 3,   // 0 -> rank: the run is over
    kRecord = 4,   // rank -> 0: a point's record
    kEnded = 5,    // rank -> 0: this rank has ended (status, and a fatal text)
    kAlive = 6,    // rank -> 0: a heartbeat while the rank computes a point
    kRun = 7,      // rank -> 0: the solver's run after the last point asked for
    kLend = 8,     // 0 -> rank: threads lent beyond its own (the unit's first index, the count)
};

// Flags of kPoint.
enum PointFlags : unsigned char {
    kFromRun = 1,  // the first point continues the run that follows
    kSendRun = 2,  // send the solver's run after the last record
};

// Every MPI call of a process is made under this lock: a rank's heartbeat
// thread sends beside its main thread (MPI_THREAD_SERIALIZED).
std::mutex mpi_lock;

void send_bytes(const std::string& bytes, int to, int tag) {
    const std::lock_guard<std::mutex> hold(mpi_lock);
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

std::string receive_bytes(const MPI_Status& probed) {
    int count = 0;
    MPI_Get_count(&probed, MPI_BYTE, &count);
    std::string bytes(static_cast<std::size_t>(count), '\0');
    const std::lock_guard<std::mutex> hold(mpi_lock);
    MPI_Recv(bytes.data(), count, MPI_BYTE, probed.MPI_SOURCE, probed.MPI_TAG, MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
    return bytes;
}

double steady_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Waits for the next message from `from` (or any rank), without spinning on
// a core the computing ranks may need. `idle` (when given) is called at
// every pause, at least once a millisecond; when it returns true the wait
// ends without a message.
template <class Idle>
MPI_Status wait_for_message(int from, Idle idle) {
    MPI_Status st;
    int flag = 0;
    long pause_ns = 1000;
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(mpi_lock);
            MPI_Iprobe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &st);
        }
        if (flag) return st;
        if (idle()) return st;
        const timespec ts{0, pause_ns};
        nanosleep(&ts, nullptr);
        if (pause_ns < 1000000) pause_ns *= 2;
    }
}
MPI_Status wait_for_message(int from) {
    return wait_for_message(from, [] { return false; });
}

template <class T>
void put(std::string& s, const T& v) {
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T get(const std::string& s, std::size_t* at) {
    T v;
    BUG_CHECK(*at + sizeof v <= s.size());
    std::memcpy(&v, s.data() + *at, sizeof v);
    *at += sizeof v;
    return v;
}

// A digest of what a point's record depends on besides the spectrum sent
// with each search: the settings that shape the computation, the neutral
// spectrum and the points themselves. Ranks that read other inputs than
// rank 0 (another node's copy of a file) differ in it.
std::uint64_t inputs_digest(const std::vector<DemographicPoint>& points) {
    std::string s;
    for (int v : {fixed, poisson, samplesize, distrib, num_dims, num_pieces, OUTGROUP}) put(s, v);
    for (double v : {Ne, THETA, tdiv}) put(s, v);
    for (int d = 0; d < 5; d++) {
        put(s, minp[d]);
        put(s, maxp[d]);
        put(s, step[d]);
    }
    for (int k = 0; k < num_pieces && k < kMaxPieces; k++) {
        put(s, int_type[k]);
        put(s, min_int[k]);
        put(s, max_int[k]);
    }
    // Two observed spectra (--neutral-data) are both data: the neutral one
    // travels with each search, as the SNP spectrum does.
    if (!neutral_data_requested)
        for (double v : neut_exp_sfs) put(s, v);
    for (const DemographicPoint& p : points)
        for (double v : {p.OMEGA, p.OMEGA_B, p.TAU_B, p.OMEGA_B2, p.TAU_B2, p.TAU}) put(s, v);
    return fnv1a64(s.data(), s.size());
}

}  // namespace

RankCoordinator::RankCoordinator(int ranks, bool compute_here, std::vector<int> machines)
    : ranks_(ranks),
      compute_here_(compute_here),
      machine_(std::move(machines)),
      lent_(static_cast<std::size_t>(ranks), 0),
      window_(static_cast<std::size_t>(ranks) * 2 + 2),
      beats_(static_cast<std::size_t>(ranks), false),
      computed_(static_cast<std::size_t>(ranks), 0),
      busy_(static_cast<std::size_t>(ranks), 0.0),
      finished_(static_cast<std::size_t>(ranks), false) {
    for (int r = 1; r < ranks; r++) free_.push_back(r);
}

void RankCoordinator::lend_idle_cores() {
    if (own_threads_ > 0 || ranks_ < 2) return;
    own_threads_ = num_threads;
    int cores = 0;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) cores = CPU_COUNT(&cpus);
    num_threads = std::max(own_threads_, std::min(own_threads_ * std::max(1, ranks_on_node), cores));
}

void RankCoordinator::take_back_cores() {
    if (own_threads_ == 0) return;
    num_threads = own_threads_;
    own_threads_ = 0;
}

void RankCoordinator::begin(const std::vector<DemographicPoint>& todo) {
    BUG_CHECK(waiting_.empty());
    take_back_cores();
    todo_ = todo;
    next_ = next_unit_ = 0;
    const auto computers = static_cast<std::size_t>(ranks_);
    units_ = cut_rows(point_rows(todo_), todo_, computers);
    handout_.begin(units_, todo_, window_, computers);
    began_ = steady_seconds();
    // Every rank computes against the spectrum this search fits.
    std::string msg;
    const int search = todo.empty() ? 0 : todo.front().search;
    put(msg, search);
    put(msg, inputs_digest(demographic_points(search)));
    put(msg, tot_snps);
    for (double v : sfs) put(msg, v);
    if (neutral_data_requested) {
        put(msg, tot_neutral);
        for (double v : neut_exp_sfs) put(msg, v);
    }
    for (int r = 1; r < ranks_; r++)
        if (!finished_[static_cast<std::size_t>(r)]) send_bytes(msg, r, kSearch);
    // Rank 0's share: a worker that is a copy of this process now, the
    // spectrum of this search included. Where none can be started, the
    // other ranks compute every point.
    free_.erase(std::remove(free_.begin(), free_.end(), 0), free_.end());
    held_.erase(0);
    if (compute_here_ && !todo_.empty() && local_.start(todo_, num_threads)) free_.push_back(0);
    hand_out();
}

void RankCoordinator::hand_out() {
    while (!free_.empty()) {
        const std::size_t pick = handout_.pick();
        if (pick == PointHandout::kNone) return;
        const int r = free_.back();
        free_.pop_back();
        const PointUnit& unit = units_[pick];
        const bool hands_on = !handout_.last_of_chain(pick);
        const std::string from = unit.continues ? handout_.take_run(pick) : std::string();
        if (r == 0) {
            local_.ask(unit.first, unit.count, unit.continues ? &from : nullptr, hands_on);
        } else {
            std::string msg;
            put(msg, todo_[unit.first].index);
            put(msg, static_cast<std::int64_t>(unit.count));
            put(msg, static_cast<unsigned char>((unit.continues ? kFromRun : 0) |
                                                (hands_on ? kSendRun : 0)));
            msg += from;
            send_bytes(msg, r, kPoint);
        }
        const double now = steady_seconds();
        held_[r] = Held{pick, now, now, unit.count, hands_on};
        lent_[static_cast<std::size_t>(r)] = 0;
    }
}

void RankCoordinator::lend_idle_threads() {
    if (!handout_.all_handed()) return;
    // The computers: rank 0's worker while it runs, every rank still there.
    std::vector<int> who, machine;
    std::vector<bool> busy;
    for (int r = 0; r < ranks_; r++) {
        if (r == 0 ? !local_.running() : finished_[static_cast<std::size_t>(r)]) continue;
        who.push_back(r);
        machine.push_back(static_cast<std::size_t>(r) < machine_.size() ? machine_[static_cast<std::size_t>(r)] : r);
        busy.push_back(held_.count(r) > 0);
    }
    const std::vector<int> lent = lent_threads(machine, busy, num_threads);
    for (std::size_t i = 0; i < who.size(); i++) {
        const int r = who[i];
        if (!busy[i] || lent[i] == lent_[static_cast<std::size_t>(r)]) continue;
        lent_[static_cast<std::size_t>(r)] = lent[i];
        if (r == 0) {
            local_.lend(lent[i]);
        } else {
            std::string msg;
            put(msg, todo_[units_[held_.at(r).u].first].index);
            put(msg, lent[i]);
            send_bytes(msg, r, kLend);
        }
    }
}

// A point held, without a sign of life, 10 times longer than the longest
// point took, and at least --watchdog seconds, is taken for lost: the rank
// computing it has stopped (a frozen node, a stopped process) and would hold
// the job until its time limit. A rank that sends heartbeats is judged by
// the time since its last one, so that points of very different cost are
// no reason to end a healthy job; one that does not (its MPI allows no
// second thread) by the time since the point was handed out, and only once
// a point has returned. Rank 0's own worker is not watched: it runs on this
// machine, and its end is seen at once.
void RankCoordinator::check_watchdog(double now) {
    if (watchdog_seconds <= 0) return;
    const double limit = std::max(10 * longest_, static_cast<double>(watchdog_seconds));
    for (const auto& [rank, held] : held_) {
        if (rank == 0) continue;
        const bool beats = beats_[static_cast<std::size_t>(rank)];
        if (!beats && longest_ <= 0) continue;
        const double out = now - (beats ? held.heard : held.since);
        if (out <= limit) continue;
        // The point it computes, or its unit's last one when only the
        // solver's run is still to come.
        const PointUnit& unit = units_[held.u];
        const DemographicPoint& p =
            todo_[unit.first + unit.count - std::max<std::size_t>(held.owed, 1)];
        abandoned_ = true;
        fatal("Error: process %d has not returned demographic point %lld of search %d (OMEGA = %f, "
              "TAU = %f, OMEGA_B = %f, TAU_B = %f, OMEGA_B2 = %f, TAU_B2 = %f) after %.0f "
              "seconds%s, where the longest point took %.1f seconds; the run is ended\n",
              rank, static_cast<long long>(p.index), p.search, p.OMEGA, p.TAU, p.OMEGA_B, p.TAU_B,
              p.OMEGA_B2, p.TAU_B2, out, beats ? " without a sign of life" : "", longest_);
    }
}

void RankCoordinator::returned(int from) {
    free_.push_back(from);
    computed_[static_cast<std::size_t>(from)]++;
    const auto held = held_.find(from);
    if (held != held_.end()) {
        const double now = steady_seconds();
        const double took = now - held->second.since;
        const DemographicPoint& p = todo_[units_[held->second.u].first];
        spans_.push_back(Span{p.search, static_cast<long long>(p.index), from,
                              held->second.since - began_, now - began_});
        busy_[static_cast<std::size_t>(from)] += took;
        longest_ = std::max(longest_, took);
        held_.erase(held);
    }
}

void RankCoordinator::receive_local() {
    std::size_t k = 0;
    std::string why, bytes, run;
    switch (local_.receive(&k, nullptr, &why, &bytes, &run)) {
    case PointWorker::Reply::Died:
        fatal("Error: the worker process of process 0 ended before its work was done%s",
              why.c_str());
    case PointWorker::Reply::Ended:
        fatal("Error: the worker process of process 0 ended before its work was done: %s",
              why.c_str());
    case PointWorker::Reply::Run:
        return take_run(0, std::move(run));
    case PointWorker::Reply::Record:
        break;
    }
    PointRecord r;
    BUG_CHECK(decode_point_record(bytes, &r));
    take_record(0, k, std::move(bytes), r.failed);
}

void RankCoordinator::take_record(int from, std::size_t k, std::string bytes, bool failed) {
    const auto held = held_.find(from);
    BUG_CHECK(held != held_.end() && held->second.owed > 0);
    Held& h = held->second;
    const PointUnit& unit = units_[h.u];
    BUG_CHECK(k == unit.first + unit.count - h.owed);
    waiting_.emplace(k, spool_.put(std::move(bytes)));
    // A failed point ends its row: the process sends nothing more of it.
    if (failed) {
        h.owed = 0;
        h.run_owed = false;
    } else {
        h.owed--;
    }
    if (h.owed == 0 && !h.run_owed) returned(from);
}

void RankCoordinator::take_run(int from, std::string bytes) {
    const auto held = held_.find(from);
    BUG_CHECK(held != held_.end() && held->second.owed == 0 && held->second.run_owed);
    // The run after the unit's last point: the row's next piece can go.
    handout_.done(held->second.u, std::move(bytes));
    held->second.run_owed = false;
    returned(from);
}

void RankCoordinator::receive_one() {
    double last_check = 0;
    bool local_reply = false;
    const MPI_Status st = wait_for_message(MPI_ANY_SOURCE, [&] {
        if (held_.count(0) > 0) {
            pollfd pfd{local_.fd(), POLLIN, 0};
            if (poll(&pfd, 1, 0) > 0) return local_reply = true;
        }
        // Once a second is often enough for limits of ten seconds and more.
        const double now = steady_seconds();
        if (now - last_check < 1) return false;
        last_check = now;
        check_watchdog(now);
        return false;
    });
    if (local_reply) return receive_local();
    std::string bytes = receive_bytes(st);
    const int from = st.MPI_SOURCE;
    if (st.MPI_TAG == kAlive) {
        beats_[static_cast<std::size_t>(from)] = true;
        const auto held = held_.find(from);
        if (held != held_.end()) held->second.heard = steady_seconds();
        return;
    }
    if (st.MPI_TAG == kEnded) {
        finished_[static_cast<std::size_t>(from)] = true;
        std::size_t at = sizeof(int);
        const std::string text = bytes.substr(at);
        fatal("Error: process %d of the run ended before its work was done%s%s", from,
              text.empty() ? "\n" : ": ", text.c_str());
    }
    if (st.MPI_TAG == kRun) return take_run(from, std::move(bytes));
    BUG_CHECK(st.MPI_TAG == kRecord);
    PointRecord r;
    BUG_CHECK(decode_point_record(bytes, &r));
    std::size_t k = next_;
    while (k < todo_.size() && todo_[k].index != r.point.index) k++;
    BUG_CHECK(k < todo_.size());
    take_record(from, k, std::move(bytes), r.failed);
}

PointRecord RankCoordinator::next() {
    BUG_CHECK(next_ < todo_.size());
    hand_out();
    while (waiting_.find(next_) == waiting_.end()) {
        receive_one();
        hand_out();
        lend_idle_threads();
    }
    PointRecord r;
    BUG_CHECK(decode_point_record(spool_.take(waiting_.at(next_)), &r));
    waiting_.erase(next_);
    next_++;
    if (next_ == units_[next_unit_].first + units_[next_unit_].count && ++next_unit_ < units_.size())
        handout_.replaying(handout_.chain_of(next_unit_));
    if (next_ == todo_.size()) {
        searching_ += steady_seconds() - began_;
        // Every record is in: rank 0's worker is idle and ends with its stream.
        local_.end(false);
        lend_idle_cores();
    } else {
        hand_out();
    }
    return r;
}

bool RankCoordinator::finish_workers() {
    local_.end(true);
    // For the tests and benchmarks: how many points each process computed
    // and the seconds it held them, one line each, and the seconds from the
    // first search's start to its last record, into the file that
    // DFESCAN_POINT_TALLY names, and a line for each point: its search,
    // index, process and the seconds from its search's start to its hand-out
    // and to its return. No output of the run shows it.
    if (const char* tally = std::getenv("DFESCAN_POINT_TALLY")) {
        if (std::FILE* f = std::fopen(tally, "w")) {
            for (std::size_t r = 0; r < computed_.size(); r++)
                std::fprintf(f, "%zu %lld %.3f\n", r, computed_[r], busy_[r]);
            std::fprintf(f, "searching %.3f\n", searching_);
            for (const Span& s : spans_)
                std::fprintf(f, "point %d %lld %d %.3f %.3f\n", s.search, s.index, s.process, s.out,
                             s.back);
            std::fclose(f);
        }
    }
    for (int r = 1; r < ranks_; r++) send_bytes("", r, kFinish);
    // Records still on their way are dropped; each rank confirms its end,
    // once it has finished the point it computes. A rank that does not
    // within the watchdog's time is taken for lost.
    const double start = steady_seconds();
    const double limit = std::max(10 * longest_, static_cast<double>(watchdog_seconds));
    for (;;) {
        int waiting_for = 0;
        for (int r = ranks_ - 1; r >= 1; r--)
            if (!finished_[static_cast<std::size_t>(r)]) waiting_for = r;
        if (waiting_for == 0) return true;
        bool lost = false;
        const MPI_Status st = wait_for_message(MPI_ANY_SOURCE, [&] {
            if (watchdog_seconds > 0 && steady_seconds() - start > limit) lost = true;
            return lost;
        });
        if (lost) {
            std::fprintf(stderr, "Warning: process %d did not confirm the end of the run within %.0f seconds; the job is ended\n",
                         waiting_for, limit);
            return false;
        }
        receive_bytes(st);
        if (st.MPI_TAG == kEnded) finished_[static_cast<std::size_t>(st.MPI_SOURCE)] = true;
    }
}

namespace {

// The threads lent to this rank for the unit it computes (whose first
// point's index is computing_unit, -1 between units).
std::atomic<int> rank_lent{0};
std::atomic<std::int64_t> computing_unit{-1};
int rank_cores = 1;  // the cores this rank may run on

// Sends rank 0 a heartbeat at once when a point's computation starts and
// then every half second until it ends, from a thread of its own, so that
// the watchdog can tell a rank that computes a long point from one that has
// stopped. The last heartbeat of a point is sent before its record. Every
// 50 ms it also takes the threads rank 0 lends to the unit (at the end of a
// search, from the idle ranks of this machine); a loan for an earlier unit
// is dropped.
class Heartbeat {
public:
    explicit Heartbeat(bool on) {
        if (on) thread_ = std::thread([this] { beat(); });
    }
    ~Heartbeat() {
        {
            const std::lock_guard<std::mutex> hold(m_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void computing(bool on) {
        {
            // Waits for a heartbeat being sent: none follows the record.
            const std::lock_guard<std::mutex> hold(m_);
            computing_ = on;
            last_beat_ = {};  // a unit's first heartbeat goes at once
        }
        cv_.notify_all();
    }

private:
    void beat() {
        std::unique_lock<std::mutex> hold(m_);
        while (!done_) {
            if (!computing_) {
                cv_.wait(hold, [this] { return computing_ || done_; });
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - last_beat_ >= std::chrono::milliseconds(500)) {
                send_bytes("", 0, kAlive);
                last_beat_ = now;
            }
            take_loans();
            cv_.wait_for(hold, std::chrono::milliseconds(50), [this] { return !computing_ || done_; });
        }
    }

    void take_loans() {
        for (;;) {
            int flag = 0;
            MPI_Status st;
            {
                const std::lock_guard<std::mutex> lock(mpi_lock);
                MPI_Iprobe(0, kLend, MPI_COMM_WORLD, &flag, &st);
            }
            if (!flag) return;
            const std::string bytes = receive_bytes(st);
            std::size_t at = 0;
            const auto unit = get<std::int64_t>(bytes, &at);
            const auto threads = get<int>(bytes, &at);
            // Within the cores this rank may run on (mpirun binds a rank to
            // one core when it starts two ranks or fewer).
            const int room = std::max(0, rank_cores - num_threads);
            if (unit == computing_unit.load())
                rank_lent.store(std::min(threads, room), std::memory_order_relaxed);
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool computing_ = false, done_ = false;
    std::chrono::steady_clock::time_point last_beat_{};
    std::thread thread_;
};

}  // namespace

int serve_points(const std::vector<std::string>& args, bool heartbeat) {
    Startup st;
    st.args = args;
    std::string failure;
    bool started = false;
    std::vector<DemographicPoint> points;
    try {
        // With --help or --version rank 0 prints the text and the run ends:
        // this rank has nothing to start.
        InfoRequest info = InfoRequest::None;
        const std::string bad_option = take_leading_options(st.args, &info);
        if (!bad_option.empty()) throw FatalError(bad_option, Stream::Out, 1);
        if (info != InfoRequest::None) throw FatalError("", Stream::Out, 0);
        std::string neut;
        start_run(st, &neut);
        read_run_data(st, neut);
        started = true;
    } catch (const FatalError& e) {
        failure = e.text.empty() ? "a fatal error\n" : e.text;
    }
    // A rank that could not start says so at once; rank 0 reports it when it
    // next needs the rank.
    bool ended = false;
    auto end_here = [&](const std::string& text) {
        std::string msg;
        put(msg, 1);
        msg += text;
        send_bytes(msg, 0, kEnded);
        ended = true;
    };
    if (!started) end_here(failure);

    lent_stage_threads = &rank_lent;
    {
        cpu_set_t cpus;
        if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) rank_cores = CPU_COUNT(&cpus);
    }
    Heartbeat beats(heartbeat && started);
    for (;;) {
        const MPI_Status probed = wait_for_message(0);
        const std::string bytes = receive_bytes(probed);
        if (probed.MPI_TAG == kFinish) break;
        // A loan that came after its unit ended.
        if (probed.MPI_TAG == kLend) continue;
        if (ended) continue;
        try {
            if (probed.MPI_TAG == kSearch) {
                std::size_t at = 0;
                const int search = get<int>(bytes, &at);
                const auto digest = get<std::uint64_t>(bytes, &at);
                points = demographic_points(search);
                if (digest != inputs_digest(points))
                    fatal("the settings or data files it read differ from those of process 0\n");
                tot_snps = get<double>(bytes, &at);
                for (double& v : sfs) v = get<double>(bytes, &at);
                if (neutral_data_requested) {
                    tot_neutral = get<double>(bytes, &at);
                    for (double& v : neut_exp_sfs) v = get<double>(bytes, &at);
                }
            } else if (probed.MPI_TAG == kPoint) {
                std::size_t at = 0;
                const auto index = get<std::int64_t>(bytes, &at);
                const auto count = get<std::int64_t>(bytes, &at);
                const auto flags = get<unsigned char>(bytes, &at);
                BUG_CHECK(index >= 0 && static_cast<std::size_t>(index) < points.size() &&
                          count > 0 &&
                          static_cast<std::size_t>(count) <=
                              points.size() - static_cast<std::size_t>(index));
                if (flags & kFromRun) {
                    SolverRun run;
                    BUG_CHECK(decode_solver_run(bytes.substr(at), &run) &&
                              (!run.density_held || run.density.size() == solver.u.size()));
                    solver.continue_from(run);
                }
                rank_lent.store(0);
                computing_unit.store(index);
                beats.computing(true);
                bool failed = false;
                try {
                    // The first point apart from the points before it, unless it
                    // continues a run; each later one in order after the one
                    // before it.
                    for (std::int64_t j = 0; j < count && !failed; j++) {
                        const PointRecord r = compute_unit_point(
                            points[static_cast<std::size_t>(index + j)], j == 0 && !(flags & kFromRun));
                        failed = r.failed;
                        send_bytes(encode_point_record(r), 0, kRecord);
                    }
                } catch (...) {
                    beats.computing(false);
                    computing_unit.store(-1);
                    rank_lent.store(0);
                    throw;
                }
                beats.computing(false);
                computing_unit.store(-1);
                rank_lent.store(0);
                if (!failed && (flags & kSendRun))
                    send_bytes(encode_solver_run(solver.held_run()), 0, kRun);
            }
        } catch (const FatalError& e) {
            end_here(e.text);
        } catch (const std::bad_alloc&) {
            end_here("out of memory\n");
        }
    }
    if (!ended) {
        std::string msg;
        put(msg, 0);
        send_bytes(msg, 0, kEnded);
    }
    // This process writes nothing of its own.
    end_run();
    return 0;
}

}  // namespace dfe
