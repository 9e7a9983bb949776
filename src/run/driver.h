// The run: start-up, one flow (report, search iterations, bootstrap or
// simulated data) and the end-of-run lines.
#pragma once

#include <string>
#include <vector>

namespace dfe {

// Runs the whole program on the given command line (program name first) and
// returns the exit status. Fatal conditions are printed on their stream.
int run_program(const std::vector<std::string>& args);

}  // namespace dfe
