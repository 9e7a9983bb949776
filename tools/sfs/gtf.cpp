#include "gtf.h"

#include <htslib/bgzf.h>
#include <htslib/kstring.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tool_error.h"

namespace dfetools {

namespace {

[[noreturn]] void malformed(const std::string& path, long long line_no, const std::string& why) {
    throw ToolError(path + ", line " + std::to_string(line_no) + ": " + why);
}

bool parse_position(const std::string& text, long long* value) {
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
        while (semi < column.size() && (quoted || column[semi] != ';')) {
            if (column[semi] == '"') quoted = !quoted;
            semi++;
        }
        const std::string item = column.substr(start, semi - start);
        at = semi + 1;
        const std::size_t space = item.find_first_of(" \t");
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

}  // namespace

bool parse_gtf_line(const std::string& line, const std::string& path, long long line_no, GtfCds* cds) {
    if (line.empty() || line[0] == '#') return false;
    if (line.find_first_not_of(" \t") == std::string::npos) return false;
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
    if (col[2] != "CDS") return false;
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
    cds->start = start - 1;
    cds->end = end;
    cds->strand = col[6][0];
    cds->frame = col[7][0] - '0';
    cds->transcript_id = id;
    return true;
}

std::vector<Transcript> read_transcripts(const std::string& path,
                                         const std::function<bool(const std::string&)>& keep,
                                         const std::function<void(const GtfCds&, long long)>& check) {
    errno = 0;
    std::unique_ptr<BGZF, BgzfCloser> fp(bgzf_open(path.c_str(), "r"));
    if (!fp) {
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
    LineBuffer buf;
    long long line_no = 0;
    GtfCds cds;
    int r;
    while ((r = bgzf_getline(fp.get(), '\n', &buf.s)) >= 0) {
        line_no++;
        std::string line(buf.s.s, buf.s.l);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!parse_gtf_line(line, path, line_no, &cds)) continue;
        const bool kept = keep(cds.chrom);
        if (kept) check(cds, line_no);
        auto [it, fresh] = by_id.emplace(cds.transcript_id, found.size());
        if (fresh) {
            found.emplace_back();
            found.back().t.id = cds.transcript_id;
            found.back().t.chrom = cds.chrom;
            found.back().t.strand = cds.strand;
        }
        Collected& c = found[it->second];
        c.kept = c.kept || kept;
        if (c.t.chrom != cds.chrom || c.t.strand != cds.strand) c.t.inconsistent = true;
        c.t.parts.emplace_back(cds.start, cds.end);
        c.frames.push_back(cds.frame);
    }
    if (r < -1) throw ToolError("cannot read GTF file " + path + " after line " + std::to_string(line_no));

    std::vector<Transcript> out;
    out.reserve(found.size());
    for (auto& c : found) {
        if (!c.kept) continue;
        Transcript& t = c.t;
        std::vector<std::size_t> order(t.parts.size());
        for (std::size_t i = 0; i < order.size(); i++) order[i] = i;
        const bool minus = t.strand == '-';
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return minus ? t.parts[a].first > t.parts[b].first : t.parts[a].first < t.parts[b].first;
        });
        std::vector<std::pair<long long, long long>> parts;
        for (std::size_t i : order) parts.push_back(t.parts[i]);
        for (std::size_t i = 1; i < parts.size(); i++) {
            const auto& lo = minus ? parts[i] : parts[i - 1];
            const auto& hi = minus ? parts[i - 1] : parts[i];
            if (lo.second > hi.first) t.inconsistent = true;
        }
        t.parts.swap(parts);
        t.frame = c.frames[order[0]];
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace dfetools
