// dfescan: maximum-likelihood inference of the distribution of fitness
// effects and demography from a site frequency spectrum.
#include <string>
#include <vector>

#include "likelihood/search.h"
#include "run/driver.h"
#include "run/workers/local_workers.h"

int main(int argc, char** argv) {
    dfe::install_signal_handlers();
    std::vector<std::string> args(argv, argv + argc);
    // With several threads the demographic points of a search go to worker
    // processes; with one, the search computes them itself.
    dfe::LocalWorkers workers;
    dfe::point_supplier = &workers;
    const int status = dfe::run_program(args);
    dfe::point_supplier = nullptr;
    workers.stop();
    return status;
}
