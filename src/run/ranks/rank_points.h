// Demographic points computed by several processes (MPI ranks).
//
// Rank 0 runs the program as dfescan does and alone writes every output.
// For each search with points to compute it sends every other rank the
// spectrum the search fits, then hands out the points one at a time to the
// computers that are free (PointHandout: never more than a bounded number
// ahead of the point it replays next, the costliest of those first); it
// replays the records in loop order as they become available, so that the
// records waiting stay bounded too. On a grid of one coefficient per point
// the unit handed out is a row of TAU values or a piece of one (cut_rows),
// continued from the solver's run the piece before it ended with, as the
// worker processes of dfescan --threads do. Rank 0 computes points as well,
// in a worker process forked when the search begins (PointWorker), so that
// it keeps answering the other ranks at once while its share is computed
// and its own state stays that of the run. The other ranks read the same
// settings and data files, compute each unit they are given apart from the
// points before it (its own cache, its own solver) and send its records
// back; while they compute they send a sign of life twice a second.
// A watchdog ends the run when a rank has held a point and given no sign of
// life far longer than the longest point so far took (a stopped or frozen
// rank). When rank 0's run ends, for any reason, it tells every rank to
// finish and waits until each has, so that no rank is left waiting.
#pragma once

#include <map>
#include <vector>

#include "likelihood/search.h"
#include "run/point_handout.h"
#include "run/ranks/record_spool.h"
#include "run/workers/point_worker.h"

namespace dfe {

class RankCoordinator : public PointSupplier {
public:
    // `compute_here`: rank 0 computes points too, in a worker process.
    // `machines`: for every rank a number its machine alone has (the ranks
    // of one machine lend each other their cores at the end of a search).
    RankCoordinator(int ranks, bool compute_here, std::vector<int> machines = {});
    void begin(const std::vector<DemographicPoint>& todo) override;
    PointRecord next() override;

    // Tells every other rank to finish and waits for each to confirm; false
    // (with a message on standard error) when one has not confirmed within
    // the watchdog's time.
    bool finish_workers();

    // True once the watchdog has ended the run: a rank kept a point far
    // longer than any point took, and may never answer (a frozen node), so
    // the job is ended without waiting for it.
    bool abandoned() const { return abandoned_; }

private:
    void hand_out();
    void receive_one();
    void receive_local();
    void returned(int from);
    void check_watchdog(double now);
    // Between searches the other ranks of this machine wait: rank 0's own
    // evaluations (the best point's, the refine) take their cores as threads
    // of its stages, within the cores it may run on. A search gives them back.
    void lend_idle_cores();
    void take_back_cores();
    // Once every unit of the search is out, the threads of the idle
    // computers of a machine go to the stages of its busy ones.
    void lend_idle_threads();

    struct Held {
        std::size_t u;       // index into units_
        double since;        // when it was handed out (seconds, steady clock)
        double heard;        // its last sign of life: handed out, or a heartbeat
        std::size_t owed;    // records of the unit still to come
        bool run_owed;       // whether the solver's run follows them
    };
    // A record of todo_[k] from process `from`, which holds it; a solver's run
    // that ends the unit of process `from`.
    void take_record(int from, std::size_t k, std::string bytes, bool failed);
    void take_run(int from, std::string bytes);

    int ranks_;
    bool compute_here_;
    std::vector<int> machine_;  // per rank: its machine (see the constructor)
    std::vector<int> lent_;     // per rank: the threads lent to the unit it computes
    std::size_t window_;  // points handed out or waiting, beyond the next to replay
    std::vector<DemographicPoint> todo_;
    std::vector<PointUnit> units_;  // what one process computes in order (see cut_rows)
    std::size_t next_ = 0;       // next record to replay (index into todo_)
    std::size_t next_unit_ = 0;  // the unit that holds it
    PointHandout handout_;       // which point a free computer takes next
    PointWorker local_;          // rank 0's own computer (number 0 in free_ and held_)
    std::vector<int> free_;      // ranks waiting for a point
    std::vector<bool> beats_;    // ranks that have sent a heartbeat
    std::vector<long long> computed_;  // points each process returned
    std::vector<double> busy_;         // the seconds each held them
    // Per unit returned, for the tally: its search, the index of its first
    // point, the process and the seconds from its search's start to its
    // hand-out and its return.
    struct Span {
        int search;
        long long index;
        int process;
        double out, back;
    };
    std::vector<Span> spans_;
    double began_ = 0;                 // when the current search began
    double searching_ = 0;             // seconds from each search's start to its last record
    std::vector<bool> finished_; // ranks that have ended
    RecordSpool spool_;
    std::map<std::size_t, RecordSpool::Slot> waiting_;  // records received ahead of their turn
    std::map<int, Held> held_;   // the unit each busy rank computes
    double longest_ = 0;         // the longest time a point took, handed out to returned
    bool abandoned_ = false;
    int own_threads_ = 0;  // rank 0's threads while it lends idle cores, 0 otherwise
};

// The life of a rank other than 0: start-up as the program's, then points
// on request until rank 0 says to finish. Returns the process's exit status
// (0: rank 0 reports whatever went wrong).
// `heartbeat`: MPI allows a second thread to send (MPI_THREAD_SERIALIZED),
// which then sends rank 0 a sign of life while a point is computed.
int serve_points(const std::vector<std::string>& args, bool heartbeat);

}  // namespace dfe
