// dfescan: maximum-likelihood inference of the distribution of fitness
// effects and demography from a site frequency spectrum.
#include <string>
#include <vector>

#include "run/driver.h"
#include "run/workers/local_workers.h"

int main(int argc, char** argv) {
    dfe::install_signal_handlers();
    return dfe::run_program_with_workers(std::vector<std::string>(argv, argv + argc));
}
