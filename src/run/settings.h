// Start-up: the command line and the settings file.
#pragma once

#include <string>
#include <vector>

namespace dfe {

// What start-up hands on to the run driver besides the process-wide state.
struct Startup {
    std::vector<std::string> args;  // the command line, program name first
    int next_arg = 3;               // position of the next unused name
    int num_epochs = 0;
    std::string input_snps_filename;
    std::string input_grid_filename;
    long long start_sec = 0, start_usec = 0;  // wall clock at the start of the run
};

// The usage line printed for a command line that lacks a name.
extern const char* const kUsage;

// Number of parameters of distribution type `code`, or -1 for a code the
// program does not know.
int num_dims_of(int code);

// Sets the derived grid constants delx ... arsize of the process-wide state.
void set_grid_constants(double Ne_value, double THETA_value);

// Wall-clock time with microsecond resolution.
void wall_clock(long long* sec, long long* usec);

// Checks the command line, opens the settings and output files, reads and
// validates every setting in order and closes the settings file.
// Ends the run (FatalError) on any of its fatal conditions.
void read_settings(Startup& st);

// The argument at the next free position, or the usage error when the
// command line carries no further name.
std::string take_argument(Startup& st);

}  // namespace dfe
