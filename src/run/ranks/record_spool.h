// Records that reach rank 0 ahead of their turn wait in a spool file rather
// than in memory: a record holds its point's whole progress log and surface
// rows, so a window of them would hold memory in proportion to the
// distribution grid. The file is unlinked as soon as it is made (nothing is
// left behind, whatever ends the run), lies in TMPDIR (a batch system's
// scratch space) or /tmp, and gives back the blocks of each record read.
// Where no spool file can be made or written, records wait in memory.
#pragma once

#include <cstdint>
#include <string>

namespace dfe {

class RecordSpool {
public:
    // A record put away: in the file, or (`bytes`) in memory.
    struct Slot {
        bool spooled = false;
        std::uint64_t offset = 0, size = 0;
        std::string bytes;
    };

    RecordSpool() = default;
    ~RecordSpool();
    RecordSpool(const RecordSpool&) = delete;
    RecordSpool& operator=(const RecordSpool&) = delete;

    Slot put(std::string bytes);
    // The bytes put into the slot; the slot is spent.
    std::string take(Slot& slot);

private:
    bool open();

    int fd_ = -1;
    bool unusable_ = false;    // no spool file could be made: memory only
    std::uint64_t end_ = 0;    // where the next record goes
    std::size_t held_ = 0;     // records in the file not taken yet
};

}  // namespace dfe
