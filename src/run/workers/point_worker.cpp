#include "run/workers/point_worker.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "numeric/errors.h"
#include "run/driver.h"
#include "spectrum/prefetch.h"
#include "spectrum/solver.h"
#include "state/state.h"

namespace dfe {

namespace {

// What a worker sends: a frame of one kind byte, a length and the bytes.
enum Frame : unsigned char {
    kRecord = 1,  // the position of the point in the search's list, then its record
    kEnded = 2,   // the worker cannot go on; the bytes say why
    kRun = 3,     // the solver's run after the last point asked for
};

// What a worker is asked: the first point, the count, and flags; with
// kFromRun the length and bytes of a solver's run follow.
enum AskFlags : std::uint64_t {
    kFromRun = 1,  // continue the run that follows
    kSendRun = 2,  // send the solver's run after the last record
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

}  // namespace

std::string encode_solver_run(const SolverRun& r) {
    std::string s;
    auto put = [&s](const auto& v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const SolverMemory& m = r.memory;
    for (const bool b : {m.has_run, m.stepped, r.density_held}) put(static_cast<unsigned char>(b));
    for (const double v : {m.lasttime, m.last_step, m.lastOMEGA, m.lastOMEGA_B, m.lastTAU_B,
                           m.lastOMEGA_B2, m.lastTAU_B2, m.lastGAMMA})
        put(v);
    put(static_cast<std::uint64_t>(r.density.size()));
    s.append(reinterpret_cast<const char*>(r.density.data()), r.density.size() * sizeof(double));
    return s;
}

bool decode_solver_run(const std::string& s, SolverRun* r) {
    std::size_t at = 0;
    auto get = [&](void* v, std::size_t size) {
        if (at + size > s.size()) return false;
        std::memcpy(v, s.data() + at, size);
        at += size;
        return true;
    };
    unsigned char flags[3];
    if (!get(flags, sizeof flags)) return false;
    SolverMemory& m = r->memory;
    m.has_run = flags[0] != 0;
    m.stepped = flags[1] != 0;
    r->density_held = flags[2] != 0;
    for (double* v : {&m.lasttime, &m.last_step, &m.lastOMEGA, &m.lastOMEGA_B, &m.lastTAU_B,
                      &m.lastOMEGA_B2, &m.lastTAU_B2, &m.lastGAMMA})
        if (!get(v, sizeof *v)) return false;
    std::uint64_t n = 0;
    if (!get(&n, sizeof n) || n != (s.size() - at) / sizeof(double) ||
        (s.size() - at) % sizeof(double) != 0)
        return false;
    r->density.resize(static_cast<std::size_t>(n));
    return get(r->density.data(), r->density.size() * sizeof(double));
}

PointRecord compute_unit_point(const DemographicPoint& p, bool apart) {
    if (apart) return compute_point(p, true);
    std::string said;
    PointRecord r;
    {
        MessageCapture capture(&said);
        r = compute_point(p, false);
    }
    r.messages = std::move(said);
    return r;
}

bool PointWorker::start(const std::vector<DemographicPoint>& todo, int threads) {
    end(true);
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    lent_ = new (shared) std::atomic<int>(0);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        end(true);
        return false;
    }
    // Whatever the streams hold is written once, here, not again by a copy.
    std::fflush(nullptr);
    parent_ = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        end(true);
        return false;
    }
    if (pid == 0) {
        fd_ = fds[1];
        worker_main(todo, threads);
    }
    close(fds[1]);
    fd_ = fds[0];
    pid_ = pid;
    return true;
}

void PointWorker::worker_main(const std::vector<DemographicPoint>& todo, int threads) {
    const int fd = fd_;
    // A worker ends with this process: at once when it dies, and at the end
    // of its stream otherwise. A signal for the whole process group (^C)
    // ends it as the default does, without the handlers of the run, which
    // tidy the outputs that belong to this process.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent_) _exit(1);
    // Every file this process inherited but its stream to the parent is
    // closed (the streams of other workers too): a worker keeps no
    // checkpoint or surface file open, so the locks that guard them end
    // with the run itself.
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
    lent_stage_threads = lent_;
    // The records go to this process's parent, which keeps the checkpoint.
    point_journal = nullptr;

    for (;;) {
        std::uint64_t ask[3] = {0, 0, 0};
        if (!receive_all(fd, ask, sizeof ask)) break;
        if (ask[0] >= todo.size() || ask[1] > todo.size() - ask[0]) _exit(1);
        const bool from_run = (ask[2] & kFromRun) != 0;
        if (from_run) {
            std::uint64_t length = 0;
            std::string bytes;
            SolverRun run;
            if (!receive_all(fd, &length, sizeof length)) _exit(1);
            bytes.assign(static_cast<std::size_t>(length), '\0');
            if (!receive_all(fd, bytes.data(), bytes.size()) || !decode_solver_run(bytes, &run) ||
                (run.density_held && run.density.size() != solver.u.size()))
                _exit(1);
            solver.continue_from(run);
        }
        // The run ends at a failed point: the rest of the row is not needed.
        bool failed = false;
        for (std::size_t j = 0; j < ask[1] && !failed; j++) {
            const std::size_t k = static_cast<std::size_t>(ask[0]) + j;
            std::string bytes(reinterpret_cast<const char*>(&k), sizeof k);
            Frame kind = kRecord;
            try {
                const PointRecord r = compute_unit_point(todo[k], j == 0 && !from_run);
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
        }
        if (!failed && (ask[2] & kSendRun) != 0 &&
            !send_frame(fd, kRun, encode_solver_run(solver.held_run())))
            _exit(0);
    }
    // Nothing of this process is flushed or destroyed: it owns no output.
    _exit(0);
}

void PointWorker::ask(std::size_t first, std::size_t count, const std::string* from,
                      bool send_run) {
    lend(0);
    const std::uint64_t msg[3] = {first, count,
                                  (from ? std::uint64_t{kFromRun} : 0) |
                                      (send_run ? std::uint64_t{kSendRun} : 0)};
    // A worker that is gone shows as the end of its stream in receive().
    if (!send_all(fd_, msg, sizeof msg) || !from) return;
    const auto length = static_cast<std::uint64_t>(from->size());
    if (send_all(fd_, &length, sizeof length)) static_cast<void>(send_all(fd_, from->data(), from->size()));
}

PointWorker::Reply PointWorker::receive(std::size_t* k, PointRecord* r, std::string* why,
                                        std::string* encoded, std::string* run) {
    Frame kind = kRecord;
    std::string bytes;
    if (!receive_frame(fd_, &kind, &bytes)) {
        int status = 0;
        *why = "\n";
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            if (WIFSIGNALED(status)) *why = format(": it was ended by signal %d\n", WTERMSIG(status));
        }
        return Reply::Died;
    }
    if (kind == kEnded) {
        *why = std::move(bytes);
        return Reply::Ended;
    }
    if (kind == kRun) {
        BUG_CHECK(run != nullptr);
        *run = std::move(bytes);
        return Reply::Run;
    }
    BUG_CHECK(kind == kRecord && bytes.size() >= sizeof(std::uint64_t));
    std::uint64_t at = 0;
    std::memcpy(&at, bytes.data(), sizeof at);
    *k = static_cast<std::size_t>(at);
    if (encoded)
        *encoded = bytes.substr(sizeof at);
    else
        BUG_CHECK(decode_point_record(bytes.substr(sizeof at), r));
    return Reply::Record;
}

void PointWorker::lend(int threads) {
    if (lent_) lent_->store(threads, std::memory_order_relaxed);
}

void PointWorker::end(bool kill_it) {
    if (kill_it && pid_ > 0) kill(pid_, SIGKILL);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ > 0)
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    pid_ = -1;
    if (lent_) munmap(lent_, sizeof(std::atomic<int>));
    lent_ = nullptr;
}

}  // namespace dfe
