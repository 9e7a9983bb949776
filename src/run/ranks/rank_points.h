// Demographic points computed by several processes (MPI ranks).
//
// Rank 0 runs the program as dfescan does and alone writes every output.
// For each search with points to compute it sends every other rank the
// spectrum the search fits, then hands out the points one at a time to ranks
// that are free, never more than a bounded number ahead of the point it
// replays next (the costliest of those first); it replays the records in
// loop order as they become available, so that the records waiting stay
// bounded too. A watchdog ends the run when a point stays out far longer
// than the longest point so far (a stopped or frozen rank). The other ranks read the same settings and data files,
// compute each point they are given apart from the points before it (its
// own cache, its own solver) and send its record back. When rank 0's run
// ends, for any reason, it tells every rank to finish and waits until each
// has, so that no rank is left waiting.
#pragma once

#include <map>
#include <vector>

#include "likelihood/search.h"
#include "run/ranks/record_spool.h"

namespace dfe {

class RankCoordinator : public PointSupplier {
public:
    explicit RankCoordinator(int ranks);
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
    void check_watchdog(double now);

    struct Held {
        std::size_t k;       // index into todo_
        double since;        // when it was handed out (seconds, steady clock)
    };

    int ranks_;
    std::size_t window_;  // points handed out or waiting, beyond the next to replay
    std::vector<DemographicPoint> todo_;
    std::size_t next_ = 0;       // next record to replay (index into todo_)
    std::vector<bool> handed_;   // which points of todo_ were handed out
    std::vector<int> free_;      // ranks waiting for a point
    std::vector<bool> finished_; // ranks that have ended
    RecordSpool spool_;
    std::map<std::size_t, RecordSpool::Slot> waiting_;  // records received ahead of their turn
    std::map<int, Held> held_;   // the point each busy rank computes
    double longest_ = 0;         // the longest time a point took, handed out to returned
    bool abandoned_ = false;
};

// The life of a rank other than 0: start-up as the program's, then points
// on request until rank 0 says to finish. Returns the process's exit status
// (0: rank 0 reports whatever went wrong).
int serve_points(const std::vector<std::string>& args);

}  // namespace dfe
