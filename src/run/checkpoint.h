// The checkpoint file of a run (--checkpoint FILE): the record of every
// demographic point completed in loop order, appended and made durable as
// each one completes, so that a run started again with the same command
// line and inputs replays them and computes only the rest.
//
// The file is a header fixing what the records depend on (format version,
// the command line without the options that do not change results, the size
// and digest of the settings and data files, and a digest of these lines),
// then one frame per record: its length, the header's digest, a checksum of
// both, a checksum of the payload, and the payload (an encoded point
// record). A new file's header is written under a temporary name and linked
// into place whole, so that a file under the checkpoint's name always has a
// complete header, and the header a frame names must be the file's own: a
// record written by a run with another header is never replayed.
//
// The run holds an exclusive lock on the file from before it reads it until
// it ends; a file locked by another run is refused. Records are appended
// with O_APPEND, and a resume reads them one at a time as the search reaches
// their points, so memory does not grow with the file. A frame cut off by a
// kill is dropped; at a damaged frame (or one of another header) the file is
// cut with a warning, and that point and every later one are computed again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "likelihood/search.h"

namespace dfe {

// What the header fixes, in its order: the command line's words and the
// input files (role and name).
struct CheckpointInputs {
    std::vector<std::string> command;
    std::vector<std::pair<std::string, std::string>> files;
};

class CheckpointFile : public PointJournal {
public:
    // Opens FILE and locks it: a missing file is created with the header; an
    // existing one must carry the same header (else FatalError naming what
    // differs, and the file is left as it is).
    CheckpointFile(const std::string& name, const CheckpointInputs& inputs);
    ~CheckpointFile() override;
    CheckpointFile(const CheckpointFile&) = delete;
    CheckpointFile& operator=(const CheckpointFile&) = delete;

    bool take(const DemographicPoint& p, PointRecord* r) override;
    void keep(const PointRecord& r) override;

private:
    // The next whole record at read_at_ (false at the end of the records,
    // after cutting off what follows them).
    bool read_record(PointRecord* r, std::uint64_t* start);
    void cut_at(std::uint64_t offset);

    std::string name_;
    int fd_ = -1;
    std::uint64_t header_digest_ = 0;
    bool reading_ = true;        // records are still being replayed
    std::uint64_t read_at_ = 0;  // where the next record to read begins
    std::uint64_t end_ = 0;      // length of the file's whole contents
    std::uint64_t records_read_ = 0;
};

// Called after each record is durable, with the number of records this
// process has appended (test support: a test stops the process there).
void set_checkpoint_record_hook(void (*hook)(long appended));

// Called once the header of this run is known and before the file is opened
// (test support: a test holds one run there while another starts).
void set_checkpoint_header_hook(void (*hook)());

// Removes the temporary file of a header being created, if any. Safe in a
// signal handler.
void remove_checkpoint_temporary();

// The checkpoint format this program writes; a file of another one is
// refused.
constexpr int kCheckpointFormat = 2;

}  // namespace dfe
