// Writing to a file descriptor.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace dfe {

// Writes all size bytes, going on after an interrupted or partial write;
// false when a write fails.
bool write_all(int fd, const char* data, std::size_t size);

// The options record of the output file (its line 2): "options = " and the
// result-changing leading options with their values, one written form, as
// the checkpoint header holds them, separated by single blanks.
void write_options_record(std::FILE* out, const std::vector<std::string>& options);

}  // namespace dfe
