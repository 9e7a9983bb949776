// One worker process that computes demographic points: forked from this
// process when a search begins, so that it is a copy of the run at that
// moment (settings, data, the spectrum being fitted) and needs nothing sent
// but which points to compute. It computes the points it is asked for and
// sends each record back through a socket; it never writes an output, a
// stream or a checkpoint, and it ends with this process (at once when this
// process dies, at the end of its stream otherwise).
//
// Used by the workers of dfescan --threads and by rank 0 of dfescan-mpi,
// whose own computing is done by such a worker while rank 0 itself keeps
// serving the other ranks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "likelihood/search.h"

namespace dfe {

struct SolverRun;

// A solver's run as bytes (field by field, the density last), for a worker
// or a rank that continues a row where another one ended its piece; false
// when the bytes are not such a run.
std::string encode_solver_run(const SolverRun& r);
bool decode_solver_run(const std::string& s, SolverRun* r);

// A point of a unit (a row or a piece of one): computed apart from the
// points before it (`apart`: a unit's first point that continues no run), or
// in order after the point before it, on the solver's memory; what it says
// is then kept as a point computed in order would say it, and the record is
// final.
PointRecord compute_unit_point(const DemographicPoint& p, bool apart);

class PointWorker {
public:
    PointWorker() = default;
    ~PointWorker() { end(true); }
    PointWorker(const PointWorker&) = delete;
    PointWorker& operator=(const PointWorker&) = delete;

    // Forks the worker for the points `todo` (which must outlive it here;
    // the worker has its own copy), whose integration stages use `threads`
    // threads. False (and no worker) when it cannot be started.
    bool start(const std::vector<DemographicPoint>& todo, int threads);

    // Asks for the `count` points from todo[first]: the first apart from the
    // points before it, or, given `from` (a solver's run that another worker
    // sent, see below), in order after the point before it, continuing that
    // run; each later one in order after the one before it, continuing from
    // its memory as the one-thread run does. With `send_run`, the solver's
    // run follows the last record, so that another worker can continue the
    // row from there. A failed point ends the row: the worker sends nothing
    // more of it.
    void ask(std::size_t first, std::size_t count, const std::string* from = nullptr,
             bool send_run = false);

    enum class Reply {
        Record,  // *k: the point's position in todo, *r: its record
        Run,     // *run: the solver's run after the last point asked for
        Ended,   // the worker met a condition it cannot record; *why says it
        Died,    // the worker is gone; *why: "\n" or ": it was ended by signal N\n"
    };
    // Waits for the worker's next reply. With `encoded`, a record is left
    // there as its bytes (encode_point_record) and *r is not touched.
    Reply receive(std::size_t* k, PointRecord* r, std::string* why, std::string* encoded = nullptr,
                  std::string* run = nullptr);

    // Lends the worker `threads` threads beyond its own for the stages of
    // the unit it computes now (0 takes them back; each ask does too).
    void lend(int threads);

    // The socket to watch for a reply (poll), -1 without a worker.
    int fd() const { return fd_; }
    bool running() const { return pid_ > 0; }

    // Ends the worker: at once (`kill_it`), or by closing its stream, which
    // an idle worker ends at; and waits for it.
    void end(bool kill_it);

private:
    [[noreturn]] void worker_main(const std::vector<DemographicPoint>& todo, int threads);

    pid_t pid_ = -1;
    pid_t parent_ = -1;
    int fd_ = -1;
    // The worker's lent threads, in memory this process and the worker share.
    std::atomic<int>* lent_ = nullptr;
};

}  // namespace dfe
