// The checkpoint file of a run (--checkpoint FILE): the record of every
// demographic point completed in loop order, appended and made durable as
// each one completes, so that a run started again with the same command
// line and inputs replays them and computes only the rest.
//
// The file is a header fixing what the records depend on (format version,
// the command line without the options that do not change results, and the
// size and digest of the settings and data files), then one frame per
// record: its length, a checksum of the length, a checksum of the payload,
// and the payload (an encoded point record). A frame cut off by a kill is
// dropped; at a damaged frame the file is cut with a warning, and that point
// and every later one are computed again.
#pragma once

#include <cstdint>
#include <deque>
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
    // Opens FILE: a new or empty file gets the header; an existing one must
    // carry the same header (else FatalError naming what differs, and the
    // file is left as it is), and its whole records are loaded.
    CheckpointFile(const std::string& name, const CheckpointInputs& inputs);
    ~CheckpointFile() override;
    CheckpointFile(const CheckpointFile&) = delete;
    CheckpointFile& operator=(const CheckpointFile&) = delete;

    bool take(const DemographicPoint& p, PointRecord* r) override;
    void keep(const PointRecord& r) override;

private:
    void cut_at(std::uint64_t offset);

    std::string name_;
    int fd_ = -1;
    struct Kept {
        std::uint64_t offset;  // where its frame starts
        PointRecord record;
    };
    std::deque<Kept> pending_;  // loaded records not yet replayed, in order
    std::size_t loaded_ = 0;
};

// Called after each record is durable, with the number of records this
// process has appended (test support: a test stops the process there).
void set_checkpoint_record_hook(void (*hook)(long appended));

}  // namespace dfe
