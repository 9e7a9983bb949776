#include "run/workers/local_workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "numeric/errors.h"
#include "run/driver.h"
#include "spectrum/prefetch.h"
#include "state/state.h"

namespace dfe {

namespace {

// What a worker sends: a frame of one kind byte, a length and the bytes.
enum Frame : unsigned char {
    kRecord = 1,  // the position of the point in the search's list, then its record
    kEnded = 2,   // the worker cannot go on; the bytes say why
};

// Sends all `size` bytes; false when the other end is gone. MSG_NOSIGNAL:
// a closed peer is an error to report, not a SIGPIPE that ends the process.
bool send_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at the end of the stream or an error.
bool receive_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool send_frame(int fd, Frame kind, const std::string& bytes) {
    const auto length = static_cast<std::uint64_t>(bytes.size());
    char head[1 + sizeof length];
    head[0] = static_cast<char>(kind);
    std::memcpy(head + 1, &length, sizeof length);
    return send_all(fd, head, sizeof head) && send_all(fd, bytes.data(), bytes.size());
}

bool receive_frame(int fd, Frame* kind, std::string* bytes) {
    std::uint64_t length = 0;
    char head[1 + sizeof length];
    if (!receive_all(fd, head, sizeof head)) return false;
    *kind = static_cast<Frame>(head[0]);
    std::memcpy(&length, head + 1, sizeof length);
    bytes->assign(static_cast<std::size_t>(length), '\0');
    return receive_all(fd, bytes->data(), bytes->size());
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Closes every descriptor from 3 up but `keep`.
void close_inherited_files(int keep) {
    const auto k = static_cast<unsigned>(keep);
    bool done = true;
    if (k > 3) done = close_range(3, k - 1, 0) == 0;
    done = done && close_range(k + 1, ~0U, 0) == 0;
    if (done) return;
    // Without close_range (kernels before 5.9): the usual range.
    for (int f = 3; f < 1024; f++)
        if (f != keep) close(f);
}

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
    make_units();
    handed_.assign(units_.size(), false);
    const CoreSplit split = split_cores(num_threads, units_.size());
    window_ = static_cast<std::size_t>(split.workers) * 2 + 2;

    // Whatever the streams hold is written once, here, not again by a copy.
    std::fflush(nullptr);
    parent_ = getpid();
    // A worker that cannot be started (a limit on processes, say) leaves its
    // share to the others; without any, next() computes the points here.
    for (int w = 0; w < split.workers; w++) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) break;
        Worker worker;
        worker.to = worker.from = fds[0];
        workers_.push_back(worker);
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            workers_.pop_back();
            break;
        }
        if (pid == 0) {
            // This process's ends of the workers started so far are theirs
            // alone; the child keeps only its own end of its pair.
            for (Worker& other : workers_) close_fd(other.to);
            workers_.back().to = workers_.back().from = fds[1];
            worker_main(workers_.size() - 1, split.threads_each);
        }
        close(fds[1]);
        workers_.back().pid = pid;
    }
    hand_out();
}

void LocalWorkers::make_units() {
    units_.clear();
    // One coefficient per point: a type of a single point mass whose
    // distribution grid is one point.
    bool one_coefficient = distrib == 0 || distrib == 1 || distrib == 16;
    for (int d = 0; d < num_dims; d++) one_coefficient = one_coefficient && !(maxp[d] > minp[d]);
    for (std::size_t k = 0; k < todo_.size(); k++) {
        if (one_coefficient && !units_.empty()) {
            const DemographicPoint& a = todo_[k - 1];
            const DemographicPoint& b = todo_[k];
            if (a.OMEGA == b.OMEGA && a.OMEGA_B == b.OMEGA_B && a.TAU_B == b.TAU_B &&
                a.OMEGA_B2 == b.OMEGA_B2 && a.TAU_B2 == b.TAU_B2 && a.TAU < b.TAU) {
                units_.back().count++;
                continue;
            }
        }
        units_.push_back(Unit{k, 1});
    }
}

void LocalWorkers::worker_main(std::size_t self, int threads) {
    const int fd = workers_[self].to;
    // A worker ends with this process: at once when it dies, and at the end
    // of its stream otherwise. A signal for the whole process group (^C)
    // ends it as the default does, without the handlers of the run, which
    // tidy the outputs that belong to this process.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent_) _exit(1);
    // Every file this process inherited but its stream to the parent is
    // closed: a worker keeps no checkpoint or surface file open, so the
    // locks that guard them end with the run itself.
    close_inherited_files(fd);
    writes_outputs = false;
    outfile_created.clear();
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
        _exit(1);
    // The output stream may be one of the program's own (a stream that
    // checks its writes), which is not reopened: it is left as it is, never
    // written or flushed here, and replaced by the null device.
    if (outfile && !(outfile = std::fopen("/dev/null", "w"))) _exit(1);
    forget_prefetch_workers_after_fork();
    num_threads = threads;
    // The records go to this process's parent, which keeps the checkpoint.
    point_journal = nullptr;

    for (;;) {
        std::uint64_t u = 0;
        if (!receive_all(fd, &u, sizeof u)) break;
        if (u >= units_.size()) _exit(1);
        const Unit unit = units_[static_cast<std::size_t>(u)];
        for (std::size_t j = 0; j < unit.count; j++) {
            const std::size_t k = unit.first + j;
            std::string bytes(reinterpret_cast<const char*>(&k), sizeof k);
            Frame kind = kRecord;
            bool failed = false;
            try {
                PointRecord r;
                if (j == 0) {
                    // Apart from the points before it.
                    r = compute_point(todo_[k], true);
                } else {
                    // In order after the point before it, on its memory; what
                    // it says is kept, as a point computed in order would say
                    // it, and the record is final.
                    std::string said;
                    {
                        MessageCapture capture(&said);
                        r = compute_point(todo_[k], false);
                    }
                    r.messages = std::move(said);
                }
                failed = r.failed;
                bytes += encode_point_record(r);
            } catch (const FatalError& e) {
                kind = kEnded;
                bytes = e.text;
            } catch (const std::bad_alloc&) {
                kind = kEnded;
                bytes = "out of memory\n";
            }
            if (!send_frame(fd, kind, bytes) || kind == kEnded) _exit(0);
            // The run ends at a failed point: the rest of the row is not needed.
            if (failed) break;
        }
    }
    // Nothing of this process is flushed or destroyed: it owns no output.
    _exit(0);
}

void LocalWorkers::hand_out() {
    // Within the window the costliest point goes first (the cost of a point
    // grows with the time its histories run, TAU), so that long points do
    // not come last (a row costs what its last TAU costs); the earliest of
    // equal cost first.
    auto cost = [&](std::size_t u) { return todo_[units_[u].first + units_[u].count - 1].TAU; };
    const std::size_t end = std::min(units_.size(), next_unit_ + window_);
    for (Worker& w : workers_) {
        if (w.owed > 0) continue;
        std::size_t pick = end;
        for (std::size_t u = next_unit_; u < end; u++)
            if (!handed_[u] && (pick == end || cost(u) > cost(pick))) pick = u;
        if (pick == end) return;
        const auto u = static_cast<std::uint64_t>(pick);
        // A worker that is gone shows as the end of its stream below.
        static_cast<void>(send_all(w.to, &u, sizeof u));
        w.owed = units_[pick].count;
        handed_[pick] = true;
    }
}

void LocalWorkers::receive_one() {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owner;
    for (std::size_t w = 0; w < workers_.size(); w++)
        if (workers_[w].owed > 0) {
            fds.push_back(pollfd{workers_[w].from, POLLIN, 0});
            owner.push_back(w);
        }
    BUG_CHECK(!fds.empty());
    while (poll(fds.data(), fds.size(), -1) < 0) BUG_CHECK(errno == EINTR);
    for (std::size_t i = 0; i < fds.size(); i++) {
        if (fds[i].revents == 0) continue;
        Worker& w = workers_[owner[i]];
        const int number = static_cast<int>(owner[i]) + 1;
        Frame kind = kRecord;
        std::string bytes;
        if (!receive_frame(w.from, &kind, &bytes)) {
            int status = 0;
            std::string why = "\n";
            if (waitpid(w.pid, &status, 0) == w.pid) {
                w.pid = -1;
                if (WIFSIGNALED(status)) why = format(": it was ended by signal %d\n", WTERMSIG(status));
            }
            fatal("Error: worker process %d of --threads ended before its work was done%s", number,
                  why.c_str());
        }
        if (kind == kEnded)
            fatal("Error: worker process %d of --threads ended before its work was done: %s", number,
                  bytes.c_str());
        BUG_CHECK(kind == kRecord && bytes.size() >= sizeof(std::uint64_t));
        std::uint64_t k = 0;
        std::memcpy(&k, bytes.data(), sizeof k);
        PointRecord r;
        BUG_CHECK(k < todo_.size() && decode_point_record(bytes.substr(sizeof k), &r) &&
                  same_point(r.point, todo_[static_cast<std::size_t>(k)]));
        // A failed point ends its row: the worker sends nothing more of it.
        w.owed = r.failed ? 0 : w.owed - 1;
        waiting_.emplace(static_cast<std::size_t>(k), std::move(r));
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
    if (next_ == units_[next_unit_].first + units_[next_unit_].count) next_unit_++;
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
    for (Worker& w : workers_) {
        if (kill_them && w.pid > 0) kill(w.pid, SIGKILL);
        close_fd(w.to);
        w.from = -1;
    }
    for (Worker& w : workers_)
        if (w.pid > 0)
            while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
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
