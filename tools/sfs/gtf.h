// Coding transcripts from a GTF annotation: the CDS features grouped by
// transcript_id and put in transcript order.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dfetools {

// One CDS line, coordinates 0-based half-open.
struct GtfCds {
    std::string chrom;
    long long start = 0, end = 0;
    char strand = '+';
    int frame = 0;
    std::string transcript_id;
};

// Reads one GTF line. Returns false for blank and '#' lines and for
// features other than CDS; throws ToolError naming the file and line when
// the line is not GTF, or when a CDS line lacks a usable strand, frame or
// transcript_id.
bool parse_gtf_line(const std::string& line, const std::string& path, long long line_no, GtfCds* cds);

struct Transcript {
    std::string id, chrom;
    char strand = '+';
    // Bases to skip before the first whole codon: the frame of the first
    // CDS in transcript order.
    int frame = 0;
    // CDS parts in transcript order: ascending on the plus strand,
    // descending on the minus strand. Start and end 0-based half-open.
    std::vector<std::pair<long long, long long>> parts;
    // The CDS lines name more than one sequence or strand, or overlap.
    bool inconsistent = false;
};

// Reads a GTF file (plain or compressed) and returns its coding
// transcripts in the order of their first CDS line. `keep` chooses the
// sequences to read: a transcript with no CDS on them is left out, and one
// with CDS on them and elsewhere is kept and marked inconsistent. `check`
// is called on every CDS line on a kept sequence, with its line number,
// and may throw.
std::vector<Transcript> read_transcripts(const std::string& path,
                                         const std::function<bool(const std::string&)>& keep,
                                         const std::function<void(const GtfCds&, long long)>& check);

}  // namespace dfetools
