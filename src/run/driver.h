// The run: start-up, one flow (report, search iterations, bootstrap or
// simulated data) and the end-of-run lines.
#pragma once

#include <string>
#include <vector>

namespace dfe {

// Runs the whole program on the given command line (program name first) and
// returns the exit status. Fatal conditions are printed on their stream.
int run_program(const std::vector<std::string>& args);

struct Startup;

// The start of every run, for a process that computes points for another:
// reads the settings (start_run, which also names the neutral spectrum
// file), then the data files (read_run_data); end_run flushes and closes,
// and returns the message of a write failure not reported yet ("" when
// every write succeeded).
void start_run(Startup& st, std::string* neut_sfs_filename);
void read_run_data(const Startup& st, const std::string& neut_sfs_filename);
std::string end_run();

// SIGINT and SIGTERM end the process at once with status 130 or 143; with
// announce_stop, after the line "Stopped by SIGINT" or "Stopped by SIGTERM"
// on standard error.
void install_signal_handlers(bool announce_stop = false);

}  // namespace dfe
