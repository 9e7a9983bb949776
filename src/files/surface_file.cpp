#include "files/surface_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "files/output.h"
#include "numeric/errors.h"

namespace dfe {

namespace {

std::string g_final_name, g_partial_name;
bool g_write_failed = false;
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
    g_write_failed = false;
    g_committed = 0;
    const int fd = ::open(g_partial_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fatal("Error: cannot create surface file %s\n", g_partial_name.c_str());
    g_fd = fd;
    write_surface_rows(header);
}

bool surface_file_open() { return g_fd >= 0; }

void write_surface_rows(const std::string& block) {
    const int fd = g_fd;
    if (fd < 0 || block.empty() || g_write_failed) return;
    if (write_all(fd, block.data(), block.size())) {
        g_committed += static_cast<long long>(block.size());
        return;
    }
    // A full disk, say: what was written of this block is taken back, and no
    // later block is written after the gap it leaves.
    // (Should the cut fail too, the warning at the end still says that the
    // file is incomplete.)
    g_write_failed = true;
    cut_back(fd);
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
    const bool closed = ::close(fd) == 0;
    if (g_write_failed || !closed) {
        say("Warning: could not write surface file %s; its rows up to the failure are in %s\n",
            g_final_name.c_str(), g_partial_name.c_str());
        return;
    }
    if (std::rename(g_partial_name.c_str(), g_final_name.c_str()) != 0)
        say("Warning: could not rename surface file %s to %s; the rows are in %s\n",
            g_partial_name.c_str(), g_final_name.c_str(), g_partial_name.c_str());
}

}  // namespace dfe
