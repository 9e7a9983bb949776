#include "files/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "state/state.h"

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

std::FILE* open_output_file(const std::string& name) {
    outfile_committed = false;
    outfile_created.clear();
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
        // A link to a file that does not exist yet: created through it, and
        // left in place like any file that had a name before the run.
        if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "w");  // "w" here neither creates nor empties
    if (!f) {
        ::close(fd);
        if (created) ::unlink(name.c_str());
        return nullptr;
    }
    if (created) outfile_created = name;
    return f;
}

void commit_output_file() {
    if (outfile_committed || !outfile) return;
    std::fflush(outfile);
    [[maybe_unused]] const int emptied = ::ftruncate(fileno(outfile), 0);
    outfile_created.clear();
    outfile_committed = true;
}

void remove_uncommitted_output() {
    if (!outfile_committed && !outfile_created.empty()) ::unlink(outfile_created.c_str());
}

}  // namespace dfe
