#include "files/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

namespace {

// The output file beneath its checked stream.
struct CheckedFile {
    std::FILE* file;  // as it was opened; closed with the stream
    int fd;
    std::string name;
    int error = 0;  // the first failure (0: none)
};

// The checked output stream of this process (there is one output file).
// Set by checked_output_stream; its writes and its close record failures
// in it; read by check_writes_so_far and flush_and_close_outputs, which
// frees it once the stream is closed. g_reported: a write failure was
// reported already, so it ends the run once; reset with a new stream.
CheckedFile* g_checked = nullptr;
std::FILE* g_checked_stream = nullptr;
bool g_reported = false;

ssize_t checked_write(void* cookie, const char* buf, std::size_t size) {
    auto* c = static_cast<CheckedFile*>(cookie);
    if (c->error == 0) {
        struct stat sb;
        const bool regular = ::fstat(c->fd, &sb) == 0 && S_ISREG(sb.st_mode);
        errno = 0;
        if (write_all(c->fd, buf, size)) return static_cast<ssize_t>(size);
        c->error = errno != 0 ? errno : EIO;
        // Taken back: the file ends where the last whole write ended.
        if (regular) {
            [[maybe_unused]] const int cut = ::ftruncate(c->fd, sb.st_size);
        }
    }
    errno = c->error;
    return -1;
}

int checked_close(void* cookie) {
    auto* c = static_cast<CheckedFile*>(cookie);
    errno = 0;
    if (std::fclose(c->file) != 0 && c->error == 0) c->error = errno != 0 ? errno : EIO;
    c->file = nullptr;
    if (c == g_checked) g_checked_stream = nullptr;  // its failure is still reported
    return c->error == 0 ? 0 : -1;
}

std::string write_error_text(const char* what, const std::string& name, int err) {
    const std::string reason = err != 0 ? std::strerror(err) : "a write failed";
    if (name.empty()) return format("Error: cannot write %s: %s\n", what, reason.c_str());
    return format("Error: cannot write %s %s: %s\n", what, name.c_str(), reason.c_str());
}

// The message of the first failure not yet reported ("" when none).
std::string failure_so_far() {
    if (g_reported) return "";
    int err = standard_output_error();
    if (err != 0 || std::ferror(stdout)) {
        g_reported = true;
        return write_error_text("standard output", "", err);
    }
    if (g_checked && g_checked->error != 0) {
        g_reported = true;
        return write_error_text("output file", g_checked->name, g_checked->error);
    }
    return "";
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;  // a write of nothing: the device is full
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
    // Only a regular file is emptied (the null device, a pipe or a terminal
    // hold nothing); one that cannot be would keep the tail of an earlier
    // result behind the new one.
    const int fd = output_descriptor(outfile);
    struct stat sb;
    if (::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && ::ftruncate(fd, 0) != 0)
        throw_write_error("output file", g_checked ? g_checked->name : std::string(), errno);
    outfile_created.clear();
    outfile_committed = true;
}

void remove_uncommitted_output() {
    if (!outfile_committed && !outfile_created.empty()) ::unlink(outfile_created.c_str());
}

void throw_write_error(const char* what, const std::string& name, int err) {
    throw FatalError(write_error_text(what, name, err), Stream::Err, 1);
}

std::FILE* checked_output_stream(std::FILE* f, const std::string& name) {
    auto* c = new CheckedFile{f, fileno(f), name};
    const cookie_io_functions_t io{nullptr, checked_write, nullptr, checked_close};
    std::FILE* stream = fopencookie(c, "w", io);
    if (!stream) {
        delete c;
        return f;
    }
    delete g_checked;
    g_checked = c;
    g_checked_stream = stream;
    g_reported = false;
    return stream;
}

int output_descriptor(std::FILE* f) {
    if (f && f == g_checked_stream) return g_checked->fd;
    return f ? fileno(f) : -1;
}

void check_writes_so_far() {
    const std::string text = failure_so_far();
    if (!text.empty()) throw FatalError(text, Stream::Err, 1);
}

std::string flush_and_close_outputs(std::FILE** out) {
    note_standard_output_result(std::fflush(stdout));
    if (*out) {
        const bool checked = *out == g_checked_stream;
        const int closed = std::fclose(*out);
        *out = nullptr;
        if (!checked && closed != 0) {
            return g_reported ? "" : (g_reported = true, write_error_text("output file", "", errno));
        }
    }
    const std::string text = failure_so_far();
    if (!g_checked_stream) {
        delete g_checked;
        g_checked = nullptr;
    }
    return text;
}

}  // namespace dfe
