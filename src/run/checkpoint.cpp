#include "run/checkpoint.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "files/file_lock.h"
#include "files/output.h"
#include "numeric/bytes.h"
#include "numeric/errors.h"
#include "spectrum/extrapolated_spectrum.h"
#include "state/state.h"

namespace dfe {

namespace {

constexpr const char* kMagic = "dfescan checkpoint\n";
// A frame's head: payload length, header digest, checksum of these two,
// payload checksum.
constexpr std::size_t kFrameHead = 32;
constexpr std::size_t kMaxHeader = 1 << 20;

// The temporary file of a header being created, for the signal handler,
// which removes it: set and cleared by create_with_header.
char g_temp_path[4096];
volatile std::sig_atomic_t g_temp_active = 0;

void (*g_record_hook)(long) = nullptr;
void (*g_header_hook)() = nullptr;
long g_appended = 0;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The bytes of a hex text; false when it is not one.
bool unhex(const std::string& text, std::string* out) {
    if (text.size() % 2 != 0) return false;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

void put_u64(std::string& s, std::uint64_t v) {
    for (int i = 0; i < 8; i++) s.push_back(static_cast<char>(v >> (8 * i)));
}
std::uint64_t get_u64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// Size and digest of a file, as a header value; "missing" when it cannot be
// read (the run itself then reports the file).
std::string file_digest(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "missing";
    std::uint64_t h = fnv1a64(nullptr, 0), size = 0;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return "unreadable";
        }
        if (n == 0) break;
        h = fnv1a64(buf, static_cast<std::size_t>(n), h);
        size += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    return format("%llu %016llx", static_cast<unsigned long long>(size), static_cast<unsigned long long>(h));
}

// The words of a command line, each ended by a NUL byte.
std::string joined_words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        out += w;
        out.push_back('\0');
    }
    return out;
}

std::vector<std::string> split_words(const std::string& joined) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < joined.size()) {
        const std::size_t nul = joined.find('\0', at);
        if (nul == std::string::npos) break;
        words.push_back(joined.substr(at, nul - at));
        at = nul + 1;
    }
    return words;
}

// The header's lines up to its check line, as (key, line) items in file
// order. A further header value is one more item here.
std::vector<std::pair<std::string, std::string>> header_items(const CheckpointInputs& in) {
    std::vector<std::pair<std::string, std::string>> items;
    items.emplace_back("format", format("format %d\n", kCheckpointFormat));
    // Records of accurate spectra hold values of one version of their
    // numerics; default runs carry no such line, their numerics never change.
    if (accurate_level)
        items.emplace_back("numerics", format("numerics accurate %d\n", kAccurateNumerics));
    items.emplace_back("command", "command " + hex(joined_words(in.command)) + "\n");
    for (const auto& [role, name] : in.files)
        items.emplace_back(role, "file " + role + " " + file_digest(name) + "\n");
    return items;
}

// The check line ends the header's values: a digest of every byte before
// it. Each record carries the same digest, which ties it to this header.
std::uint64_t header_check(const std::string& before) { return fnv1a64(before.data(), before.size()); }
std::string check_line(std::uint64_t digest) {
    return format("check %016llx\n", static_cast<unsigned long long>(digest));
}

// Up to size bytes at offset; the number read (short at the end of the
// file), or -1 with errno set.
ssize_t read_at(int fd, char* buf, std::size_t size, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buf + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// The file's first bytes: through its header's end line, or all of a
// shorter file, and never more than kMaxHeader bytes.
bool read_head(int fd, std::string* out) {
    out->clear();
    char buf[1 << 16];
    while (out->size() < kMaxHeader) {
        const ssize_t n = read_at(fd, buf, sizeof buf, out->size());
        if (n < 0) return false;
        out->append(buf, static_cast<std::size_t>(n));
        if (out->find("\nend\n") != std::string::npos || static_cast<std::size_t>(n) < sizeof buf) break;
    }
    return true;
}

std::string directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
}

// The file's directory entry is durable too once its directory is synced.
void sync_directory_of(const std::string& name) {
    const int fd = ::open(directory_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Creates the file `name` holding `header` and nothing else, whole or not at
// all: the header is written under a temporary name beside it and linked
// into place. False when a file of that name appeared meanwhile (another
// run created it first).
bool create_with_header(const std::string& name, const std::string& header) {
    std::string temp = name + ".new-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw_write_error("checkpoint file", name, errno);
    if (temp.size() < sizeof g_temp_path) {
        std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
        g_temp_active = 1;
    }
    // Removed on every way out, a signal included.
    struct Unlink {
        const std::string& path;
        ~Unlink() {
            g_temp_active = 0;
            ::unlink(path.c_str());
        }
    } unlink_temp{temp};
    // The permissions a file created by open(0644) would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0644 & ~mask);
    if (!write_all(fd, header.data(), header.size()) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw_write_error("checkpoint file", name, err);
    }
    if (::close(fd) != 0) throw_write_error("checkpoint file", name, errno);
    bool created = ::link(temp.c_str(), name.c_str()) == 0;
    int err = created ? 0 : errno;
    if (!created && err != EEXIST) {
        // A file system without hard links: a rename that refuses to
        // replace does the same.
        created = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
        err = created ? 0 : errno;
    }
    if (!created && err != EEXIST) throw_write_error("checkpoint file", name, err);
    if (created) sync_directory_of(name);
    return created;
}

// How two command lines differ, for the refusal.
std::string command_difference(const std::vector<std::string>& here,
                               const std::vector<std::string>& there) {
    std::size_t i = 0;
    while (i < here.size() && i < there.size() && here[i] == there[i]) i++;
    if (i < here.size() && i < there.size())
        return "it has \"" + there[i] + "\" where this one has \"" + here[i] + "\"";
    if (i < there.size()) return "it has \"" + there[i] + "\" where this one ends";
    if (i < here.size()) return "this one has \"" + here[i] + "\" where it ends";
    return "its words are damaged";
}

}  // namespace

void set_checkpoint_record_hook(void (*hook)(long)) {
    g_record_hook = hook;
    g_appended = 0;
}

void set_checkpoint_header_hook(void (*hook)()) { g_header_hook = hook; }

void remove_checkpoint_temporary() {
    if (g_temp_active) ::unlink(g_temp_path);
}

CheckpointFile::CheckpointFile(const std::string& name, const CheckpointInputs& inputs)
    : name_(name) {
    const auto items = header_items(inputs);
    std::string header = kMagic;
    for (const auto& it : items) header += it.second;
    header_digest_ = header_check(header);
    header += check_line(header_digest_) + "end\n";
    if (g_header_hook) g_header_hook();

    // Open the file, creating it with its header when there is none.
    for (int attempt = 0; fd_ < 0; attempt++) {
        fd_ = ::open(name.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd_ >= 0) break;
        if (errno != ENOENT || attempt == 3)
            fatal("Error: cannot open checkpoint file %s: %s\n", name.c_str(), std::strerror(errno));
        create_with_header(name, header);
    }
    auto refuse = [&](const std::string& what) {
        ::close(fd_);
        fd_ = -1;
        fatal("Error: checkpoint file %s %s; it is left unchanged\n", name.c_str(), what.c_str());
    };
    try {
        lock_or_refuse(fd_, name, "checkpoint file");
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    std::string head;
    struct stat sb;
    if (::fstat(fd_, &sb) != 0 || !S_ISREG(sb.st_mode) || !read_head(fd_, &head)) {
        ::close(fd_);
        fd_ = -1;
        fatal("Error: cannot read checkpoint file %s\n", name.c_str());
    }
    const auto size = static_cast<std::uint64_t>(sb.st_size);

    // An empty file, or one whose header was cut off while it was written
    // in place: the header is written again (the lock keeps other runs out).
    if (head.size() == size && size < header.size() && header.compare(0, size, head) == 0) {
        if (::ftruncate(fd_, 0) != 0 || !write_all(fd_, header.data(), header.size()) ||
            ::fsync(fd_) != 0)
            throw_write_error("checkpoint file", name, errno);
        sync_directory_of(name);
        read_at_ = end_ = header.size();
        reading_ = false;
        return;
    }

    // An existing file: its header must be this run's, line by line.
    if (head.compare(0, std::strlen(kMagic), kMagic) != 0)
        refuse("is not a checkpoint file of this program");
    std::vector<std::string> lines;
    std::size_t at = std::strlen(kMagic);
    for (;;) {
        const std::size_t nl = head.find('\n', at);
        if (nl == std::string::npos) refuse("has a damaged header");
        lines.push_back(head.substr(at, nl + 1 - at));
        at = nl + 1;
        if (lines.back() == "end\n") break;
    }
    if (lines.front() != items.front().second) {
        int got = 0;
        if (std::sscanf(lines.front().c_str(), "format %d", &got) == 1)
            refuse(format("was written in checkpoint format %d, which this version of the program "
                          "does not resume (it writes format %d); remove it to compute every "
                          "point again",
                          got, kCheckpointFormat));
        refuse("has a damaged header");
    }
    // Damage within the header is found by its check line before any value
    // is compared, so that it is not taken for another input.
    const std::size_t values = lines.size() - 2;  // before the check and end lines
    if (lines.size() < 3 || lines[values].compare(0, 6, "check ") != 0) refuse("has a damaged header");
    std::string stored = kMagic;
    for (std::size_t i = 0; i < values; i++) stored += lines[i];
    if (lines[values] != check_line(header_check(stored))) refuse("has a damaged header");
    // Another command line is named first: it also explains a numerics line
    // present in one header and absent from the other (--accurate given or not).
    for (std::size_t i = 0; i < values; i++) {
        if (lines[i].compare(0, 8, "command ") != 0) continue;
        for (const auto& [key, line] : items) {
            if (key != "command" || lines[i] == line) continue;
            std::string words;
            if (!unhex(lines[i].substr(8, lines[i].size() - 9), &words)) refuse("has a damaged header");
            refuse("was written for another command line: " +
                   command_difference(inputs.command, split_words(words)));
        }
    }
    for (std::size_t i = 0; i < items.size() && i < values; i++) {
        const auto& [key, line] = items[i];
        if (lines[i] == line) continue;
        if (key == "numerics")
            refuse(format("was not written by the numerics of this version of --accurate "
                          "(numerics accurate %d)",
                          kAccurateNumerics));
        if (key == "command") {
            std::string words;
            if (!unhex(lines[i].substr(8, lines[i].size() - 9), &words)) refuse("has a damaged header");
            refuse("was written for another command line: " +
                   command_difference(inputs.command, split_words(words)));
        }
        std::string file;
        for (const auto& f : inputs.files)
            if (f.first == key) file = f.second;
        refuse("was written for other contents of the " + key + " file " + file);
    }
    if (values != items.size()) refuse("was written for other input files");
    read_at_ = at;
    end_ = size;
}

CheckpointFile::~CheckpointFile() {
    if (fd_ >= 0) ::close(fd_);
}

void CheckpointFile::cut_at(std::uint64_t offset) {
    reading_ = false;
    end_ = offset;
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0 || ::fsync(fd_) != 0)
        throw_write_error("checkpoint file", name_, errno);
}

bool CheckpointFile::read_record(PointRecord* r, std::uint64_t* start) {
    *start = read_at_;
    char head[kFrameHead];
    const ssize_t n = read_at(fd_, head, kFrameHead, read_at_);
    if (n < 0) fatal("Error: cannot read checkpoint file %s: %s\n", name_.c_str(), std::strerror(errno));
    if (n == 0) {
        reading_ = false;
        end_ = read_at_;
        return false;
    }
    records_read_++;
    if (static_cast<std::size_t>(n) < kFrameHead) {
        cut_at(*start);  // cut off inside its frame head
        return false;
    }
    // A damaged record is cut off with a warning, with every one after it;
    // so is a record written under another header (another run's).
    auto damaged = [&] {
        std::fprintf(stderr,
                     "Warning: checkpoint file %s: record %llu is damaged; it and every later "
                     "point are computed again\n",
                     name_.c_str(), static_cast<unsigned long long>(records_read_));
        cut_at(*start);
        return false;
    };
    const std::uint64_t len = get_u64(head);
    if (fnv1a64(head, 16) != get_u64(head + 16) || get_u64(head + 8) != header_digest_) return damaged();
    std::string payload(static_cast<std::size_t>(len), '\0');
    const ssize_t got = read_at(fd_, payload.data(), payload.size(), read_at_ + kFrameHead);
    if (got < 0) fatal("Error: cannot read checkpoint file %s: %s\n", name_.c_str(), std::strerror(errno));
    if (static_cast<std::uint64_t>(got) < len) {
        cut_at(*start);  // cut off inside its payload
        return false;
    }
    if (fnv1a64(payload.data(), payload.size()) != get_u64(head + 24) ||
        !decode_point_record(payload, r) || r->open || r->failed)
        return damaged();
    read_at_ += kFrameHead + len;
    return true;
}

bool CheckpointFile::take(const DemographicPoint& p, PointRecord* r) {
    while (reading_) {
        PointRecord rec;
        std::uint64_t start = 0;
        if (!read_record(&rec, &start)) return false;
        if (same_point(rec.point, p)) {
            *r = std::move(rec);
            return true;
        }
        // A second record of a point already replayed: the same run was
        // going on twice where locks do not work. Its header is this run's,
        // so the record is the same; the next one may be p's.
        const DemographicPoint& q = rec.point;
        if (q.search < p.search || (q.search == p.search && q.index < p.index)) continue;
        // Records are kept in loop order; one for another point means the
        // rest no longer belong to this run.
        std::fprintf(stderr,
                     "Warning: checkpoint file %s: record %llu is for another point; it and every "
                     "later point are computed again\n",
                     name_.c_str(), static_cast<unsigned long long>(records_read_));
        cut_at(start);
    }
    return false;
}

void CheckpointFile::keep(const PointRecord& r) {
    BUG_CHECK(!reading_ && !r.open);
    if (r.failed) return;
    const std::string payload = encode_point_record(r);
    std::string frame;
    put_u64(frame, payload.size());
    put_u64(frame, header_digest_);
    put_u64(frame, fnv1a64(frame.data(), 16));
    put_u64(frame, fnv1a64(payload.data(), payload.size()));
    frame += payload;
    // O_APPEND: the frame goes to the end whatever another writer did. A
    // frame that did not fit whole is taken back, so that the file keeps
    // the records completed before it.
    if (!write_all(fd_, frame.data(), frame.size()) || ::fsync(fd_) != 0) {
        const int err = errno;
        [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(end_));
        throw_write_error("checkpoint file", name_, err);
    }
    end_ += frame.size();
    g_appended++;
    if (g_record_hook) g_record_hook(g_appended);
}

}  // namespace dfe
