#include "files/output.h"

#include <unistd.h>

#include <cerrno>

namespace dfe {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void write_options_record(std::FILE* out, const std::vector<std::string>& options) {
    std::string line = "options =";
    for (const std::string& w : options) line += " " + w;
    line += "\n";
    std::fputs(line.c_str(), out);
}

}  // namespace dfe
