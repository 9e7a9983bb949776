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

// What one GTF line holds.
enum class GtfLine { Skipped, Feature, Cds };

// Reads one GTF line. Blank, '#', `track` and `browser` lines are Skipped;
// a feature other than CDS (the name compared without regard to case) is
// Feature, with its name in `feature`. Throws ToolError naming the file and
// line when the line is not GTF (a GFF3 line named as such), or when a CDS
// line lacks a usable strand, frame or transcript_id.
GtfLine parse_gtf_line(const std::string& line, const std::string& path, long long line_no, GtfCds* cds,
                       std::string* feature);

struct Transcript {
    std::string id, chrom;
    char strand = '+';
    // Bases to skip before the first whole codon: the frame of the first
    // CDS in transcript order.
    int frame = 0;
    // CDS parts in transcript order: ascending on the plus strand,
    // descending on the minus strand. Start and end 0-based half-open.
    std::vector<std::pair<long long, long long>> parts;
    // The frame column of each part, in the same order.
    std::vector<int> frames;
    // The CDS lines name more than one sequence or strand, or overlap.
    bool inconsistent = false;
};

// The frame a CDS part must have after `before` coding bases of its
// transcript whose first part has frame `first_frame`: the bases to skip
// to the next whole codon, (3 - (before - first_frame) mod 3) mod 3.
int expected_frame(long long before, int first_frame);

// True when a part after the first has a frame other than expected_frame.
bool later_frames_disagree(const Transcript& t);

struct GtfContents {
    std::vector<Transcript> transcripts;
    long long feature_lines = 0;        // lines that are neither blank nor comments
    long long cds_lines = 0;            // CDS lines anywhere in the file
    std::vector<std::string> features;  // distinct feature names other than CDS, first seen first (at most 8)
};

// Reads a GTF file (plain or compressed with gzip or bgzip; a byte-order
// mark at its start is skipped) and returns its coding transcripts in the
// order of their first CDS line, with what else the file held. `keep` chooses the
// sequences to read: a transcript with no CDS on them is left out, and one
// with CDS on them and elsewhere is kept and marked inconsistent. `check`
// is called on every CDS line on a kept sequence, with its line number,
// and may throw.
GtfContents read_transcripts(const std::string& path,
                             const std::function<bool(const std::string&)>& keep,
                             const std::function<void(const GtfCds&, long long)>& check);

}  // namespace dfetools
