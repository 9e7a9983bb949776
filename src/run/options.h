// Leading options of the command line (--threads N, --checkpoint FILE,
// --accurate [2|3], --alpha L_SELECTED L_NEUTRAL, --surface FILE,
// --check-grid, --decade-pieces [BOUND]). They come
// before the settings file, in any order, each at most once, and are taken
// off the argument list before anything counts the arguments, so every
// command line without them keeps its meaning and its output.
#pragma once

#include <string>
#include <vector>

namespace dfe {

// Sets the process-wide defaults of every leading option, then takes the
// leading options off args (args[0] is the program name). A lone "--" ends
// the options and is taken off too. Returns "" on success, else the message
// to print (the run then ends with status 1).
std::string take_leading_options(std::vector<std::string>& args);

}  // namespace dfe
