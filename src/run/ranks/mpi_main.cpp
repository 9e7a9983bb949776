// dfescan-mpi: dfescan over several processes. Rank 0 runs the program and
// writes every output; every rank, rank 0 too, computes demographic points.
// Started without mpirun, it runs as one process.
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/driver.h"
#include "run/ranks/rank_points.h"
#include "state/state.h"
#include "likelihood/search.h"

int main(int argc, char** argv) {
    // A rank's heartbeat thread sends beside its main thread, never at the
    // same time (one lock): SERIALIZED is enough. Without it the ranks send
    // no heartbeat and the watchdog judges by the time a point is out.
    int provided = MPI_THREAD_SINGLE;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_SERIALIZED, &provided);
    int rank = 0, ranks = 1, local = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    MPI_Comm node;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
    MPI_Comm_size(node, &local);
    // Each machine is known by the lowest rank on it.
    int leader = rank;
    MPI_Bcast(&leader, 1, MPI_INT, 0, node);
    std::vector<int> machines(static_cast<std::size_t>(ranks), 0);
    MPI_Allgather(&leader, 1, MPI_INT, machines.data(), 1, MPI_INT, MPI_COMM_WORLD);
    MPI_Comm_free(&node);
    dfe::ranks_on_node = local;

    // mpirun ends with a status of its own when it is signalled too: the
    // line on standard error tells a stop from an error.
    dfe::install_signal_handlers(ranks > 1);
    const std::vector<std::string> args(argv, argv + argc);
    int status = 0;
    if (rank == 0) {
        dfe::RankCoordinator coordinator(ranks, true, machines);
        if (ranks > 1) dfe::point_supplier = &coordinator;
        status = dfe::run_program(args);
        dfe::point_supplier = nullptr;
        // A rank the watchdog gave up on may never answer: every output is
        // closed, and the job is ended without waiting for it.
        if (coordinator.abandoned() || (ranks > 1 && !coordinator.finish_workers())) {
            // mpirun ends every process now, rank 0 too: that is no stop.
            dfe::install_signal_handlers(false);
            MPI_Abort(MPI_COMM_WORLD, status);
        }
    } else {
        // Only rank 0 writes: this rank's own streams go nowhere.
        dfe::writes_outputs = false;
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            MPI_Abort(MPI_COMM_WORLD, 1);
        status = dfe::serve_points(args, provided >= MPI_THREAD_SERIALIZED);
    }
    MPI_Finalize();
    return status;
}
