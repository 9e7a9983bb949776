/*
 * Reads a GTF file, plain or gzip-compressed, into transcripts whose CDS parts stand in coding
 * order with their frames. read_transcripts takes the file line by line and parse_gtf_line sorts
 * each line into skipped, other feature or CDS; CDS lines are gathered by transcript id and
 * ordered once the file has ended, since lines of one transcript may come in any order. A
 * malformed line ends the reading with a ToolError naming the path and line. The two frame
 * functions work on parts and frames in that coding order.
 */
#include "gtf.h"

#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_kind.h"
#include "tool_error.h"

namespace dfetools {

namespace {

[[noreturn]] void malformed(const std::string& path, long long line_no, const std::string& why) {
    throw ToolError(path + ", line " + std::to_string(line_no) + ": " + why);
}

bool parse_position(const std::string& text, long long* value) {
    // strtoll would accept a sign, so it is refused here. Positions count from 1, which rules out
    // 0, and an overflowing number is caught through errno.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 1) return false;
    *value = v;
    return true;
}

// The value of `key "value";` in a GTF attribute column (quotes optional).
bool attribute(const std::string& column, const std::string& key, std::string* value) {
    std::size_t at = 0;
    while (at < column.size()) {
        const std::size_t start = column.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        std::size_t semi = start;
        bool quoted = false;
        // A semicolon inside quotes does not end the item, so note "a;b"; is stepped over as one
        // attribute.
        while (semi < column.size() && (quoted || column[semi] != ';')) {
            if (column[semi] == '"') quoted = !quoted;
            semi++;
        }
        const std::string item = column.substr(start, semi - start);
        at = semi + 1;
        const std::size_t space = item.find_first_of(" \t");
        // The key must match in full: transcript_id does not match an item called transcript_id_2.
        // The first item that matches wins.
        if (space == std::string::npos || item.compare(0, space, key) != 0 || space != key.size()) continue;
        std::string v = item.substr(item.find_first_not_of(" \t", space));
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        *value = v;
        return true;
    }
    return false;
}

struct BgzfCloser {
    void operator()(BGZF* f) const { bgzf_close(f); }
};

// A line buffer that bgzf_getline grows with realloc.
struct LineBuffer {
    kstring_t s = {0, 0, nullptr};
    ~LineBuffer() { std::free(s.s); }
};

bool starts_with_word(const std::string& line, const char* word) {
    const std::size_t len = std::strlen(word);
    // The word must end at a blank or at the end of the line, so a sequence named track1 is not
    // mistaken for a header line.
    return line.compare(0, len, word) == 0 && (line.size() == len || line[len] == ' ' || line[len] == '\t');
}

bool same_ignoring_case(const std::string& a, const char* b) {
    const std::size_t len = std::strlen(b);
    if (a.size() != len) return false;
    for (std::size_t i = 0; i < len; i++)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

[[noreturn]] void refuse_gff3(const std::string& path) {
    throw ToolError(path + ": GFF3 is not read; convert it to GTF first, for example with 'gffread " + path +
                    " -T -o annotation.gtf'");
}

// A GFF3 attribute column: key=value pairs without the quotes of GTF.
bool gff3_attributes(const std::string& column) {
    // An equals sign alone does not prove GFF3, as a quoted GTF value may contain one; the absence
    // of quotes is needed too.
    return column.find('=') != std::string::npos && column.find('"') == std::string::npos;
}

}  // namespace

// The frame is the number of bases to pass before the next codon starts. With 100 coding bases
// before the part and a first frame of 0, one base of a codon is already used, so the result is 2.
// Adding 3 keeps the remainder non-negative when before is smaller than first_frame: 1 and 2 give
// 2 bases in, hence frame 1.
int expected_frame(long long before, int first_frame) {
    const long long in_frame = ((before - first_frame) % 3 + 3) % 3;
    return static_cast<int>((3 - in_frame) % 3);
}

// The first frame is taken as given and the later ones are tested against it. Parts are half-open,
// so end minus start is the length added to before.
bool later_frames_disagree(const Transcript& t) {
    long long before = 0;
    for (std::size_t i = 0; i < t.parts.size(); i++) {
        if (i > 0 && t.frames[i] != expected_frame(before, t.frames[0])) return true;
        before += t.parts[i].second - t.parts[i].first;
    }
    return false;
}

GtfLine parse_gtf_line(const std::string& line, const std::string& path, long long line_no, GtfCds* cds,
                       std::string* feature) {
    if (line.empty() || line[0] == '#') return GtfLine::Skipped;
    if (line.find_first_not_of(" \t") == std::string::npos) return GtfLine::Skipped;
    // Header lines of genome browsers, as the BED reader skips them.
    if (starts_with_word(line, "track") || starts_with_word(line, "browser")) return GtfLine::Skipped;
    std::vector<std::string> col;
    std::size_t at = 0;
    while (true) {
        const std::size_t tab = line.find('\t', at);
        col.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    // A trailing tab after the attributes is tolerated.
    if (col.size() == 10 && col[9].empty()) col.pop_back();
    if (col.size() != 9)
        malformed(path, line_no, "expected 9 tab-separated columns, found " + std::to_string(col.size()));
    // Tested before the feature name, so that a GFF3 file is refused at a line of any feature and
    // not only at its first CDS.
    if (gff3_attributes(col[8])) refuse_gff3(path);
    // Some converters write the feature names in lower case.
    if (!same_ignoring_case(col[2], "CDS")) {
        *feature = col[2];
        return GtfLine::Feature;
    }
    long long start = 0, end = 0;
    if (!parse_position(col[3], &start) || !parse_position(col[4], &end) || end < start)
        malformed(path, line_no, "start and end must be whole numbers with 1 <= start <= end, not '" + col[3] +
                                     "' and '" + col[4] + "'");
    if (col[0].empty()) malformed(path, line_no, "no sequence name");
    if (col[6] != "+" && col[6] != "-") malformed(path, line_no, "a CDS needs strand + or -, not '" + col[6] + "'");
    if (col[7] != "0" && col[7] != "1" && col[7] != "2")
        malformed(path, line_no, "a CDS needs frame 0, 1 or 2, not '" + col[7] + "'");
    std::string id;
    if (!attribute(col[8], "transcript_id", &id) || id.empty())
        malformed(path, line_no, "a CDS needs a transcript_id attribute (transcript_id \"NAME\";)");
    cds->chrom = col[0];
    // Positions in the file are 1-based and inclusive; only the start is shifted, which gives a
    // 0-based half-open range. 101 to 200 becomes 100 to 200, a length of 100.
    cds->start = start - 1;
    cds->end = end;
    cds->strand = col[6][0];
    cds->frame = col[7][0] - '0';
    cds->transcript_id = id;
    return GtfLine::Cds;
}

GtfContents read_transcripts(const std::string& path, const std::function<bool(const std::string&)>& keep,
                             const std::function<void(const GtfCds&, long long)>& check) {
    refuse_unread_compression(path, "GTF file");
    errno = 0;
    std::unique_ptr<BGZF, BgzfCloser> fp(bgzf_open(path.c_str(), "r"));
    if (!fp) {
        // errno is saved before the message is built, since the string work could change it. It
        // was cleared before opening so that an older error is not reported.
        const int why = errno;
        throw ToolError("cannot open GTF file " + path + (why ? std::string(": ") + std::strerror(why) : ""));
    }
    // Per transcript: its CDS parts with their frames, in file order.
    struct Collected {
        Transcript t;
        std::vector<int> frames;
        bool kept = false;  // a CDS line on a sequence that is read
    };
    std::vector<Collected> found;
    std::map<std::string, std::size_t> by_id;
    GtfContents contents;
    LineBuffer buf;
    long long line_no = 0;
    GtfCds cds;
    std::string feature;
    int r;
    while ((r = bgzf_getline(fp.get(), '\n', &buf.s)) >= 0) {
        line_no++;
        std::string line(buf.s.s, buf.s.l);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line_no == 1 && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, std::strlen(kByteOrderMark));
        // This has to come before parse_gtf_line, which skips every line that starts with #.
        if (starts_with_word(line, "##gff-version") && line.find('3') != std::string::npos) refuse_gff3(path);
        const GtfLine kind = parse_gtf_line(line, path, line_no, &cds, &feature);
        if (kind == GtfLine::Skipped) continue;
        contents.feature_lines++;
        if (kind == GtfLine::Feature) {
            auto& seen = contents.features;
            // At most eight distinct names are kept, in order of first appearance.
            if (seen.size() < 8 && std::find(seen.begin(), seen.end(), feature) == seen.end()) seen.push_back(feature);
            continue;
        }
        contents.cds_lines++;
        const bool kept = keep(cds.chrom);
        if (kept) check(cds, line_no);
        // The map holds an index into found, not a pointer, because found moves its elements as it
        // grows. emplace leaves an existing id untouched, so later lines reach the same entry.
        auto [it, fresh] = by_id.emplace(cds.transcript_id, found.size());
        if (fresh) {
            found.emplace_back();
            found.back().t.id = cds.transcript_id;
            found.back().t.chrom = cds.chrom;
            found.back().t.strand = cds.strand;
        }
        Collected& c = found[it->second];
        // One CDS line on a wanted sequence keeps the whole transcript. Parts on other sequences
        // are stored as well, so a transcript spread over two sequences is marked inconsistent and
        // does not pass for a complete one.
        c.kept = c.kept || kept;
        if (c.t.chrom != cds.chrom || c.t.strand != cds.strand) c.t.inconsistent = true;
        c.t.parts.emplace_back(cds.start, cds.end);
        c.frames.push_back(cds.frame);
    }
    // bgzf_getline returns -1 at the end of the file and a lower value on a read error.
    if (r < -1) throw ToolError("cannot read GTF file " + path + " after line " + std::to_string(line_no));

    std::vector<Transcript>& out = contents.transcripts;
    out.reserve(found.size());
    for (auto& c : found) {
        if (!c.kept) continue;
        Transcript& t = c.t;
        std::vector<std::size_t> order(t.parts.size());
        for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
        const bool minus = t.strand == '-';
        // Indices are sorted instead of the parts, so that each frame can follow its part. On the
        // minus strand the order is descending: of parts starting at 100 and 300, the one at 300
        // is translated first.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return minus ? t.parts[a].first > t.parts[b].first : t.parts[a].first < t.parts[b].first;
        });
        std::vector<std::pair<long long, long long>> parts;
        for (std::size_t i : order) {
            parts.push_back(t.parts[i]);
            t.frames.push_back(c.frames[i]);
        }
        for (std::size_t i = 1; i < parts.size(); i++) {
            // lo is the neighbour on the left in the genome whichever way the strand runs. Parts
            // that merely touch, one ending at 200 and the next starting there, are accepted; an
            // overlap or a repeated CDS line marks the transcript inconsistent.
            const auto& lo = minus ? parts[i] : parts[i - 1];
            const auto& hi = minus ? parts[i - 1] : parts[i];
            if (lo.second > hi.first) t.inconsistent = true;
        }
        t.parts.swap(parts);
        // The list cannot be empty here, because an entry is created together with its first part.
        t.frame = t.frames[0];
        out.push_back(std::move(t));
    }
    return contents;
}

}  // namespace dfetools
