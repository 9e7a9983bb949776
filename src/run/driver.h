// The run: start-up, one flow (report, search iterations, bootstrap or
// simulated data) and the end-of-run lines.
#pragma once

#include <string>
#include <vector>

namespace dfe {

// Runs the whole program on the given command line (program name first) and
// returns the exit status. Fatal conditions are printed on their stream.
int run_program(const std::vector<std::string>& args);

// SIGINT and SIGTERM end the process at once with status 130 or 143.
void install_signal_handlers();

}  // namespace dfe
