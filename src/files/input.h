// Opening input files for the fixed-format readers.
#pragma once

#include <cstdio>
#include <string>

namespace dfe {

// Opens a regular file for reading; nullptr when it cannot be opened or is
// a directory (a directory would otherwise read as an empty file).
std::FILE* open_for_reading(const std::string& name);

// Everything from the current position of f to its end.
std::string read_all(std::FILE* f);

}  // namespace dfe
