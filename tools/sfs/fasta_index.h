// The reference FASTA read through its index (REF.fa.fai, and REF.fa.gzi
// for a bgzip-compressed FASTA). An index that is missing, older than the
// FASTA, or whose lengths and offsets do not fit the file is built afresh
// beside it, under a temporary name that is renamed when complete.
#pragma once

#include <htslib/faidx.h>

#include <iosfwd>
#include <memory>
#include <string>

namespace dfetools {

struct FaiCloser {
    void operator()(faidx_t* f) const { fai_destroy(f); }
};
using FastaIndex = std::unique_ptr<faidx_t, FaiCloser>;

// What the check of an index against its FASTA found.
struct IndexCheck {
    bool fits = true;
    std::string duplicate;  // a sequence name that heads two records of the FASTA
    std::string why;        // when it does not fit: what disagrees
};

// Reads, for every sequence of the index, the header line before its offset,
// the last base that its length and line layout give, and the line after it,
// and says whether they are where the index puts them. Costs a few small
// reads per sequence, not a pass over the file.
IndexCheck check_index(const std::string& fasta, const std::string& fai, bool bgzf);

// Opens the FASTA through its index, building or rebuilding the index when
// needed (and saying so on `log`). Throws ToolError when the file cannot be
// read or indexed, when the index would need building in a folder that
// cannot be written (the message gives the command), or when the FASTA
// holds a sequence name twice.
FastaIndex open_reference(const std::string& path, std::ostream& log);

}  // namespace dfetools
