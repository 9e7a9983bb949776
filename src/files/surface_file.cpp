#include "files/surface_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_lock.h"
#include "files/output.h"
#include "numeric/errors.h"

namespace dfe {

namespace {

std::string g_final_name, g_partial_name;
// The descriptor and the length of the file up to its last whole block, for
// the signal handler: both are read there, so they are lock-free atomics.
std::atomic<int> g_fd{-1};
std::atomic<long long> g_committed{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "the signal handler reads these");

// Cuts the file back to its last whole block.
bool cut_back(int fd) { return ::ftruncate(fd, static_cast<off_t>(g_committed.load())) == 0; }

}  // namespace

void open_surface_file(const std::string& name, const std::string& header) {
    g_final_name = name;
    g_partial_name = name + ".partial";
    g_committed = 0;
    // Not emptied when opened: a file that another run holds is refused
    // before anything in it changes.
    const int fd = ::open(g_partial_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fatal("Error: cannot create surface file %s\n", g_partial_name.c_str());
    try {
        lock_or_refuse(fd, g_partial_name, "surface file");
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        throw_write_error("surface file", g_partial_name, err);
    }
    g_fd = fd;
    write_surface_rows(header);
}

bool surface_file_open() { return g_fd >= 0; }

namespace {
std::string* g_capture = nullptr;  // set by SurfaceRowsCapture
}  // namespace

SurfaceRowsCapture::SurfaceRowsCapture(std::string* buffer) : previous_(g_capture) { g_capture = buffer; }
SurfaceRowsCapture::~SurfaceRowsCapture() { g_capture = previous_; }

void write_surface_rows(const std::string& block) {
    const int fd = g_fd;
    if (fd < 0 || block.empty()) return;
    if (g_capture) {
        *g_capture += block;
        return;
    }
    if (write_all(fd, block.data(), block.size())) {
        g_committed += static_cast<long long>(block.size());
        return;
    }
    // A full disk, say: what was written of this block is taken back, so
    // that the file keeps whole rows, and the run ends.
    const int err = errno;
    cut_back(fd);
    throw_write_error("surface file", g_partial_name, err);
}

void trim_surface_file() {
    const int fd = g_fd;
    if (fd >= 0) cut_back(fd);
}

void abandon_surface_file() {
    const int fd = g_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void finish_surface_file() {
    const int fd = g_fd.exchange(-1);
    if (fd < 0) return;
    // Renamed while it is still locked, so that another run cannot take
    // the .partial name over in between.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw_write_error("surface file", g_partial_name, err);
    }
    if (std::rename(g_partial_name.c_str(), g_final_name.c_str()) != 0) {
        const int err = errno;
        ::close(fd);
        throw FatalError(format("Error: cannot rename surface file %s to %s: %s; the rows are in %s\n",
                                g_partial_name.c_str(), g_final_name.c_str(), std::strerror(err),
                                g_partial_name.c_str()),
                         Stream::Err, 1);
    }
    if (::close(fd) != 0) throw_write_error("surface file", g_final_name, errno);
}

}  // namespace dfe
