// dfescan: maximum-likelihood inference of the distribution of fitness
// effects and demography from a site frequency spectrum.
#include <string>
#include <vector>

#include "run/driver.h"

int main(int argc, char** argv) {
    dfe::install_signal_handlers();
    std::vector<std::string> args(argv, argv + argc);
    return dfe::run_program(args);
}
