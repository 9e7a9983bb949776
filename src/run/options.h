// Leading options of the command line (--threads N, --checkpoint FILE,
// --accurate [2|3], --alpha L_SELECTED L_NEUTRAL, --surface FILE,
// --neutral-data L_SELECTED L_NEUTRAL, --replicates FILE, --watchdog
// SECONDS, --misid LO HI K, --refine [MAXEVAL], --check-grid, --decade-pieces
// [BOUND], and --help and --version). They come before the settings file, in
// any order, each at most once, and are taken off the argument list before
// anything counts the arguments, so every command line without them keeps
// its meaning and its output.
#pragma once

#include <string>
#include <vector>

namespace dfe {

// What --help or --version asks for instead of a run.
enum class InfoRequest { None, Help, Version };

// Sets the process-wide defaults of every leading option, then takes the
// leading options off args (args[0] is the program name). A lone "--" ends
// the options and is taken off too. Returns "" on success, else the message
// to print (the run then ends with status 1); a name after the settings file
// that begins with "--" is refused too. When `info` is given, --help or
// --version among the options stops the reading there and is reported
// through it (with "" returned).
std::string take_leading_options(std::vector<std::string>& args, InfoRequest* info = nullptr);

// The name the program was started under (args[0] without its folder).
std::string program_name(const std::vector<std::string>& args);

// The whole command line on two lines, every name in its place.
std::string usage_lines(const std::string& program);

// The text of --help: the command line with every name in its place and one
// entry per leading option. `program` is the name it is shown under.
std::string help_text(const std::string& program);

// The text of --version: the program's name and the project's version.
std::string version_text(const std::string& program);

// The names of the leading options that take part in a run, in table order.
std::vector<std::string> leading_option_names();

}  // namespace dfe
