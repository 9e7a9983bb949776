// Demographic points computed by worker processes on this machine.
//
// With several threads, a search that visits demographic points hands them
// to worker processes forked when the search begins: each is a copy of this
// process at that moment (settings, data, the spectrum being fitted), so it
// needs nothing sent but the points. A worker computes each point it is
// given apart from the points before it (its own cache, solver and stage
// state) and sends the point's record back through a pipe; this process
// replays the records in loop order, as it does for the ranks of
// dfescan-mpi, so every output is that of the one-thread run.
//
// The unit of work is a point, except on grids of one selection coefficient
// per point (a neutral fit of the demography, say): there a worker takes a
// row of TAU values, or a piece of one (see point_rows and cut_rows), and
// continues the diffusion run from each TAU to the next as the one-thread
// run does; a worker that ends a piece sends its solver's run (the density
// and the memory) back, so that any free worker continues the row from
// there, step for step. The workers end when the search has taken its last
// record; a worker that dies, or meets a condition it cannot record, ends the
// run with a message.
//
// Between searches no worker exists, so the process is single-threaded when
// it forks; a worker never writes an output, a stream or a checkpoint.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "likelihood/search.h"
#include "run/point_handout.h"
#include "run/workers/point_worker.h"

namespace dfe {

class LocalWorkers : public PointSupplier {
public:
    LocalWorkers() = default;
    ~LocalWorkers() override;
    LocalWorkers(const LocalWorkers&) = delete;
    LocalWorkers& operator=(const LocalWorkers&) = delete;

    bool serves(std::size_t count) const override;
    void begin(const std::vector<DemographicPoint>& todo) override;
    PointRecord next() override;

    // Ends every worker still running (after a fatal error in the middle of
    // a search) and waits for it.
    void stop();

private:
    struct Worker {
        std::unique_ptr<PointWorker> process;
        std::size_t unit = 0;   // the unit it computes
        std::size_t owed = 0;   // records of its unit still to come
        bool run_owed = false;  // whether its solver's run follows them
        int lent = 0;           // threads lent to it beyond its own
    };

    void hand_out();
    // Once every unit is out, the idle workers' threads go to the busy ones.
    void lend_idle_threads();
    void receive_one();
    void end_workers(bool kill_them);

    std::vector<Worker> workers_;
    int threads_each_ = 1;       // each worker's own threads
    std::vector<DemographicPoint> todo_;
    std::vector<PointUnit> units_;  // what one worker computes in order (the rows' chains)
    PointHandout handout_;       // which unit a free worker computes next
    std::size_t next_ = 0;       // next record to replay (index into todo_)
    std::size_t next_unit_ = 0;  // the unit that holds it
    std::map<std::size_t, PointRecord> waiting_;  // records received ahead of their turn
};

// The run of dfescan: run_program with the demographic points of its
// searches served by local workers (with one thread, the search computes
// them itself); the workers are ended before it returns.
int run_program_with_workers(const std::vector<std::string>& args);

}  // namespace dfe
