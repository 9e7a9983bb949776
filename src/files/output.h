// Writing to a file descriptor.
#pragma once

#include <cstddef>
#include <cstdio>

namespace dfe {

// Writes all size bytes, going on after an interrupted or partial write;
// false when a write fails.
bool write_all(int fd, const char* data, std::size_t size);

// Line 2 of the output file of a run with options that change its results:
// "options = " and those options with their values in the one written form a
// checkpoint header keeps of them (result_options), separated by blanks.
void write_options_record(std::FILE* out);

}  // namespace dfe
