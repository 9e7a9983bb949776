#include "files/file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "numeric/errors.h"

namespace dfe {

namespace {

// Whether the warning about a file system without locks was given: once per
// process is enough, since every file of a run lies on the same few mounts.
bool g_warned_unlocked = false;

int try_lock(int fd) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    // A kernel without open-file-description locks: a process lock does the
    // same for this program, which opens each of these files once.
    if (errno == EINVAL && ::fcntl(fd, F_SETLK, &fl) == 0) return 0;
    return errno;
}

}  // namespace

void lock_or_refuse(int fd, const std::string& name, const char* what) {
    int err = try_lock(fd);
    while (err == EINTR) err = try_lock(fd);
    if (err == 0) return;
    if (err == EACCES || err == EAGAIN)
        fatal("Error: %s %s is in use by another run; it is left unchanged\n", what, name.c_str());
    if (!g_warned_unlocked) {
        g_warned_unlocked = true;
        std::fprintf(stderr,
                     "Warning: %s %s cannot be locked (%s); a second run started on the same "
                     "files is not refused\n",
                     what, name.c_str(), std::strerror(err));
    }
}

}  // namespace dfe
