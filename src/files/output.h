// Writing to a file descriptor.
#pragma once

#include <cstddef>

namespace dfe {

// Writes all size bytes, going on after an interrupted or partial write;
// false when a write fails.
bool write_all(int fd, const char* data, std::size_t size);

}  // namespace dfe
