#include "fasta_index.h"

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

#include "file_kind.h"
#include "tool_error.h"

namespace dfetools {

namespace {

// Bytes of the FASTA at offsets of its uncompressed text: directly for a
// plain file, through the .gzi block index for a bgzip-compressed one.
class ByteReader {
public:
    ByteReader(const std::string& fasta, bool bgzf) {
        if (bgzf) {
            bgzf_ = bgzf_open(fasta.c_str(), "r");
            if (bgzf_ && bgzf_index_load(bgzf_, fasta.c_str(), ".gzi") != 0) {
                bgzf_close(bgzf_);
                bgzf_ = nullptr;
            }
        } else {
            plain_ = std::fopen(fasta.c_str(), "rb");
        }
    }
    ~ByteReader() {
        if (bgzf_) bgzf_close(bgzf_);
        if (plain_) std::fclose(plain_);
    }
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    bool open() const { return bgzf_ || plain_; }

    // Up to `len` bytes from `offset` (fewer at the end of the file).
    bool read(long long offset, std::size_t len, std::string* out) {
        out->assign(len, '\0');
        long long got = 0;
        if (bgzf_) {
            if (bgzf_useek(bgzf_, offset, SEEK_SET) < 0) return false;
            const ssize_t r = bgzf_read(bgzf_, &(*out)[0], len);
            if (r < 0) return false;
            got = r;
        } else {
            if (fseeko(plain_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
            got = static_cast<long long>(std::fread(&(*out)[0], 1, len, plain_));
        }
        out->resize(static_cast<std::size_t>(got));
        return true;
    }

private:
    BGZF* bgzf_ = nullptr;
    std::FILE* plain_ = nullptr;
};

struct Entry {
    std::string name;
    long long length = 0, offset = 0, line_bases = 0, line_width = 0;
};

bool read_entries(const std::string& fai, std::vector<Entry>* entries) {
    std::ifstream in(fai);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Entry e;
        if (!std::getline(fields, e.name, '\t') || !(fields >> e.length >> e.offset >> e.line_bases >> e.line_width))
            return false;
        if (e.length < 0 || e.offset < 0 || e.line_bases < 1 || e.line_width < e.line_bases) return false;
        entries->push_back(e);
    }
    return true;
}

// The sequence name of a header line: from after '>' to the first white space.
std::string header_name(const std::string& line) {
    std::size_t end = 1;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) end++;
    return line.substr(1, end - 1);
}

bool older(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh name beside `target` that no other file has, created empty with
// the permissions a new file gets.
std::string temporary_beside(const std::string& target) {
    std::string name = target + ".tmp.XXXXXX";
    const int fd = ::mkstemp(&name[0]);
    if (fd < 0) throw ToolError("cannot create a temporary file beside " + target + ": " + std::strerror(errno));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return name;
}

[[noreturn]] void refuse_duplicate(const std::string& fasta, const std::string& name) {
    throw ToolError("FASTA file " + fasta + " holds the sequence name '" + name +
                    "' twice: sequence names must be unique; rename or remove one of them");
}

}  // namespace

IndexCheck check_index(const std::string& fasta, const std::string& fai, bool bgzf) {
    IndexCheck result;
    auto unfit = [&](const std::string& why) {
        result.fits = false;
        result.why = why;
        return result;
    };
    std::vector<Entry> entries;
    if (!read_entries(fai, &entries)) return unfit("a line of the index is not 'name length offset bases width'");
    ByteReader bytes(fasta, bgzf);
    if (!bytes.open()) return unfit("the FASTA cannot be read at the index's offsets");
    std::map<std::string, std::size_t> by_name;
    for (std::size_t i = 0; i < entries.size(); i++) by_name.emplace(entries[i].name, i);

    // Reads grow from a few hundred bytes, enough for most header lines, to
    // this bound; a longer header line is not checked.
    constexpr std::size_t kFirstRead = 256, kLongest = 65536;
    std::string s;
    for (std::size_t i = 0; i < entries.size(); i++) {
        const Entry& e = entries[i];
        // The line that ends just before the offset is the header '>name'.
        std::string header;
        bool checked = false;
        for (std::size_t window = kFirstRead; window <= kLongest && !checked; window *= 16) {
            const long long from = e.offset > static_cast<long long>(window) ? e.offset - window : 0;
            if (e.offset == 0 || !bytes.read(from, static_cast<std::size_t>(e.offset - from), &s) ||
                s.size() != static_cast<std::size_t>(e.offset - from) || s.back() != '\n')
                return unfit("no header line ends where the sequence " + e.name + " begins");
            const std::size_t prev = s.size() >= 2 ? s.rfind('\n', s.size() - 2) : std::string::npos;
            if (prev == std::string::npos && from > 0) continue;
            header = s.substr(prev == std::string::npos ? 0 : prev + 1);
            checked = true;
        }
        while (!header.empty() && (header.back() == '\n' || header.back() == '\r')) header.pop_back();
        if (checked && (header.empty() || header[0] != '>' || header_name(header) != e.name))
            return unfit("the line before the sequence " + e.name + " is not its header");
        // The last base, by the length and the line layout, ends its line.
        long long next = e.offset;
        if (e.length > 0) {
            const long long last =
                e.offset + (e.length - 1) / e.line_bases * e.line_width + (e.length - 1) % e.line_bases;
            if (!bytes.read(last, 3, &s) || s.empty() || !std::isgraph(static_cast<unsigned char>(s[0])) ||
                s[0] == '>')
                return unfit("the sequence " + e.name + " is shorter than the index's length " + std::to_string(e.length));
            if (s.size() == 1) next = last + 1;
            else if (s[1] == '\n') next = last + 2;
            else if (s[1] == '\r' && s.size() > 2 && s[2] == '\n') next = last + 3;
            else return unfit("the sequence " + e.name + " is longer than the index's length " + std::to_string(e.length));
        }
        // Then, past any blank lines, the next sequence's header or the end.
        std::string line;
        bool end = false;
        long long line_start = next;  // where the header line begins
        for (long long at = next;;) {
            if (!bytes.read(at, kFirstRead, &s)) return unfit("the FASTA cannot be read after the sequence " + e.name);
            std::size_t from = 0;
            if (line.empty()) {
                from = s.find_first_not_of("\r\n");
                if (from == std::string::npos) from = s.size();
                line_start = at + static_cast<long long>(from);
            }
            at += static_cast<long long>(s.size());
            const std::size_t stop = s.find_first_of("\r\n", from);
            line += s.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
            if (s.empty()) end = line.empty();
            if (s.empty() || stop != std::string::npos || line.size() >= kLongest) break;
        }
        if (end) {
            if (i + 1 < entries.size()) return unfit("the FASTA ends after the sequence " + e.name);
            continue;
        }
        if (line[0] != '>')
            return unfit("the sequence " + e.name + " is longer than the index's length " + std::to_string(e.length));
        const std::string name = header_name(line);
        if (i + 1 < entries.size() && name == entries[i + 1].name) continue;
        const auto known = by_name.find(name);
        if (known != by_name.end()) {
            // An index in another order than the file still fits when the
            // sequence begins right after this header line; otherwise this
            // is a record the index skipped: htslib keeps the first of two
            // records of one name and drops the second.
            const long long body = entries[known->second].offset;
            const long long header_bytes = body - line_start;  // the line and its CR LF or LF
            if (header_bytes >= static_cast<long long>(line.size()) + 1 &&
                header_bytes <= static_cast<long long>(line.size()) + 2)
                continue;
            if (result.duplicate.empty()) result.duplicate = name;
            continue;
        }
        return unfit("the FASTA holds a sequence " + name + " that the index does not");
    }
    return result;
}

FastaIndex open_reference(const std::string& path, std::ostream& log) {
    struct stat fasta_stat;
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe || ::stat(path.c_str(), &fasta_stat) != 0)
            throw ToolError("cannot open FASTA file " + path + ": " + std::strerror(errno));
        char head[3] = {0, 0, 0};
        probe.read(head, 3);
        if (probe.gcount() == 3 && std::memcmp(head, kByteOrderMark, 3) == 0)
            throw ToolError("FASTA file " + path + " starts with a byte-order mark, which the index cannot skip: "
                            "remove it, for example with sed -i '1s/^\\xEF\\xBB\\xBF//' " + path);
    }
    refuse_unread_compression(path, "FASTA file");
    const bool bgzf = compression_of(path) == "gzip";
    const std::string fai = path + ".fai", gzi = path + ".gzi";

    // Why the index must be built: `missing`, or `stale` saying what is
    // wrong with the one beside the FASTA.
    bool missing = false, fits = true;
    std::string stale;
    struct stat fai_stat, gzi_stat;
    const bool have_fai = ::stat(fai.c_str(), &fai_stat) == 0;
    const bool have_gzi = !bgzf || ::stat(gzi.c_str(), &gzi_stat) == 0;
    if (!have_fai || !have_gzi) {
        missing = true;
    } else {
        const IndexCheck check = check_index(path, fai, bgzf);
        if (!check.duplicate.empty()) refuse_duplicate(path, check.duplicate);
        fits = check.fits;
        if (!fits) stale = fai + " does not fit the FASTA (" + check.why + ")";
        else if (older(fai_stat, fasta_stat) || (bgzf && older(gzi_stat, fasta_stat)))
            stale = (older(fai_stat, fasta_stat) ? fai : gzi) + " is older than the FASTA";
    }
    const bool writable = ::access(folder_of(path).c_str(), W_OK) == 0;
    if (!missing && fits && !stale.empty() && !writable) {
        // An index that fits every sequence is right whatever its date (a
        // copy may have dated it before the FASTA); it cannot be rebuilt here.
        log << "dfescan-sfs: warning: the FASTA index " << stale
            << ", but it fits the sequences and the folder is not writable: it is used as it is\n";
        stale.clear();
    }

    // htslib would print its own lines on failure; the messages below say
    // what to do instead.
    const enum htsLogLevel level = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    struct LogLevel {
        enum htsLogLevel level;
        ~LogLevel() { hts_set_log_level(level); }
    } restore{level};

    if (missing || !stale.empty()) {
        if (!writable) {
            const std::string how = "build it with 'samtools faidx " + path +
                                    "' as a user who may write there, or copy the FASTA to a writable folder";
            if (missing)
                throw ToolError(path + " has no index " + fai + " and it cannot be built there (the folder is not "
                                "writable): " + how);
            throw ToolError("the FASTA index " + stale + ", and it cannot be built again there (the folder is not "
                            "writable): " + how);
        }
        // Built under temporary names, so that an interrupted build never
        // leaves a partial index under the real name.
        const std::string tmp_fai = temporary_beside(fai);
        const std::string tmp_gzi = bgzf ? temporary_beside(gzi) : "";
        const int built = fai_build3(path.c_str(), tmp_fai.c_str(), bgzf ? tmp_gzi.c_str() : nullptr);
        bool renamed = false;
        if (built == 0) renamed = (!bgzf || std::rename(tmp_gzi.c_str(), gzi.c_str()) == 0) &&
                                  std::rename(tmp_fai.c_str(), fai.c_str()) == 0;
        if (!renamed) {
            std::remove(tmp_fai.c_str());
            if (bgzf) std::remove(tmp_gzi.c_str());
            if (built == 0) throw ToolError("cannot write the FASTA index " + fai + ": " + std::strerror(errno));
            BGZF* probe = bgzf_open(path.c_str(), "r");
            const bool plain_gzip = probe && bgzf_compression(probe) == 1;
            if (probe) bgzf_close(probe);
            if (plain_gzip)
                throw ToolError("cannot index " + path + ": it is compressed with gzip, not bgzip; recompress it, "
                                "for example with 'zcat " + path + " | bgzip > REF.fa.gz'");
            throw ToolError("cannot index " + path + ": it must be FASTA, plain or compressed with bgzip, with "
                            "lines of one length within each sequence");
        }
        if (!stale.empty()) log << "dfescan-sfs: rebuilt the FASTA index: " << stale << "\n";
        const IndexCheck check = check_index(path, fai, bgzf);
        if (!check.duplicate.empty()) refuse_duplicate(path, check.duplicate);
    }
    FastaIndex index(fai_load3(path.c_str(), fai.c_str(), bgzf ? gzi.c_str() : nullptr, 0));
    if (!index) throw ToolError("cannot read the FASTA index " + fai + " (remove it to have it built again)");
    return index;
}

}  // namespace dfetools
