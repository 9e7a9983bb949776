/*
 * Appends byte strings to one unlinked temporary file and reads each back by offset and size, or
 * keeps the string in its slot when the file cannot take it. put returns a Slot that records which
 * happened, and take needs that same Slot, once. Both rely on end_, the append position, and
 * held_, which decides when the file can be emptied.
 */
#include "run/ranks/record_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "numeric/errors.h"

namespace dfe {

RecordSpool::~RecordSpool() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordSpool::open() {
    if (fd_ >= 0) return true;
    if (unusable_) return false;
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/dfescan-records-XXXXXX";
    // mkostemp writes the name it chose over the X's, so the unlink below removes the right file.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        // Remembered, so that later puts go straight to memory instead of trying again.
        unusable_ = true;
        return false;
    }
    ::unlink(name.c_str());
    return true;
}

RecordSpool::Slot RecordSpool::put(std::string bytes) {
    Slot slot;
    if (open()) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                       static_cast<off_t>(end_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // end_ moves only after a complete write, so the next put overwrites a partial one.
        // Records of 100 and 50 bytes get offsets 0 and 100 and leave end_ at 150.
        if (done == bytes.size()) {
            slot.spooled = true;
            slot.offset = end_;
            slot.size = bytes.size();
            end_ += bytes.size();
            held_++;
            return slot;
        }
        // A full disk, say: this record waits in memory.
    }
    slot.bytes = std::move(bytes);
    return slot;
}

std::string RecordSpool::take(Slot& slot) {
    if (!slot.spooled) return std::move(slot.bytes);
    std::string bytes(static_cast<std::size_t>(slot.size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(slot.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            fatal("Error: cannot read back a record from the spool file: %s\n",
                  n < 0 ? std::strerror(errno) : "it is shorter than written");
        done += static_cast<std::size_t>(n);
    }
    slot.spooled = false;
    // Its blocks go back to the file system (where it can punch holes), and
    // the file starts over once it holds nothing.
    if (--held_ == 0) {
        end_ = 0;
        [[maybe_unused]] const int cut = ::ftruncate(fd_, 0);
    } else {
        // Keeping the file size leaves the other slots' offsets valid. A failure costs only disk
        // space, so the result is ignored.
        [[maybe_unused]] const int freed =
            ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        static_cast<off_t>(slot.offset), static_cast<off_t>(slot.size));
    }
    return bytes;
}

}  // namespace dfe
