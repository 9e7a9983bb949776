// Test support: the program, killed by SIGKILL right after its K-th
// checkpoint record is durable.
// Usage: checkpoint_stopper K [program arguments...]
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run/checkpoint.h"
#include "likelihood/search.h"
#include "run/driver.h"
#include "run/workers/local_workers.h"

namespace {
long g_stop_after = 0;
void stop_here(long appended) {
    if (appended == g_stop_after) raise(SIGKILL);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_stop_after = std::atol(argv[1]);
    dfe::set_checkpoint_record_hook(stop_here);
    dfe::install_signal_handlers();
    std::vector<std::string> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    // As dfescan: with several threads the points go to worker processes,
    // which the kill must not leave behind.
    dfe::LocalWorkers workers;
    dfe::point_supplier = &workers;
    const int status = dfe::run_program(args);
    dfe::point_supplier = nullptr;
    workers.stop();
    return status;
}
