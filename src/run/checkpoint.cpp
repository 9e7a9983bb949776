#include "run/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/output.h"
#include "numeric/bytes.h"
#include "numeric/errors.h"
#include "spectrum/extrapolated_spectrum.h"
#include "state/state.h"

namespace dfe {

namespace {

constexpr const char* kMagic = "dfescan checkpoint\n";
constexpr int kFormat = 1;
constexpr std::size_t kFrameHead = 24;  // length, its checksum, payload checksum
constexpr std::size_t kMaxHeader = 1 << 20;

void (*g_record_hook)(long) = nullptr;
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

// The header as (key, line) items, in file order.
std::vector<std::pair<std::string, std::string>> header_items(const CheckpointInputs& in) {
    std::vector<std::pair<std::string, std::string>> items;
    items.emplace_back("format", format("format %d\n", kFormat));
    // Records of accurate spectra hold values of one version of their
    // numerics; default runs carry no such line, their numerics never change.
    if (accurate_level)
        items.emplace_back("numerics", format("numerics accurate %d\n", kAccurateNumerics));
    std::string words;
    for (const std::string& w : in.command) {
        words += w;
        words.push_back('\0');
    }
    items.emplace_back("command", "command " + hex(words) + "\n");
    for (const auto& [role, name] : in.files)
        items.emplace_back(role, "file " + role + " " + file_digest(name) + "\n");
    items.emplace_back("end", "end\n");
    return items;
}


bool read_all(int fd, std::string* out) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, static_cast<std::size_t>(n));
    }
}

// The file's directory entry is durable too once its directory is synced.
void sync_directory_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void set_checkpoint_record_hook(void (*hook)(long)) {
    g_record_hook = hook;
    g_appended = 0;
}

CheckpointFile::CheckpointFile(const std::string& name, const CheckpointInputs& inputs)
    : name_(name) {
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        fatal("Error: cannot open checkpoint file %s: %s\n", name.c_str(), std::strerror(errno));
    std::string bytes;
    struct stat sb;
    if (::fstat(fd_, &sb) != 0 || !S_ISREG(sb.st_mode) || !read_all(fd_, &bytes)) {
        ::close(fd_);
        fd_ = -1;
        fatal("Error: cannot read checkpoint file %s\n", name.c_str());
    }
    const auto items = header_items(inputs);
    std::string header = kMagic;
    for (const auto& it : items) header += it.second;

    // A new file, or one whose header was cut off while it was written.
    if (bytes.size() < header.size() && header.compare(0, bytes.size(), bytes) == 0) {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0 || !write_all(fd_, header.data(), header.size()) ||
            ::fsync(fd_) != 0)
            fatal("Error: cannot write checkpoint file %s: %s\n", name.c_str(), std::strerror(errno));
        sync_directory_of(name);
        return;
    }

    // An existing file: its header must be this run's, item by item.
    auto refuse = [&](const std::string& what) {
        ::close(fd_);
        fd_ = -1;
        fatal("Error: checkpoint file %s %s; it is left unchanged\n", name.c_str(), what.c_str());
    };
    if (bytes.compare(0, std::strlen(kMagic), kMagic) != 0)
        refuse("is not a checkpoint file of this program");
    std::size_t at = std::strlen(kMagic);
    for (const auto& [key, line] : items) {
        const std::size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos || nl - at > kMaxHeader) refuse("has a damaged header");
        const std::string got = bytes.substr(at, nl + 1 - at);
        if (got != line) {
            if (key == "format") refuse("was written in another format (" + got.substr(0, got.size() - 1) + ")");
            if (key == "numerics")
                refuse(format("was not written by the numerics of this version of --accurate "
                              "(numerics accurate %d)",
                              kAccurateNumerics));
            if (key == "command") refuse("was written for another command line");
            if (key == "end") refuse("has a damaged header");
            std::string file;
            for (const auto& f : inputs.files)
                if (f.first == key) file = f.second;
            refuse("was written for other contents of the " + key + " file " + file);
        }
        at = nl + 1;
    }

    // The records: whole frames with good checksums, in order.
    std::uint64_t record_no = 0;
    while (at < bytes.size()) {
        const std::uint64_t start = at;
        record_no++;
        if (bytes.size() - at < kFrameHead) {
            cut_at(start);  // cut off inside its frame head
            break;
        }
        const std::uint64_t len = get_u64(bytes.data() + at);
        const std::uint64_t len_check = get_u64(bytes.data() + at + 8);
        const std::uint64_t sum = get_u64(bytes.data() + at + 16);
        // A damaged record is cut off with a warning, with every one after it.
        auto damaged = [&] {
            std::fprintf(stderr,
                         "Warning: checkpoint file %s: record %llu is damaged; it and every later "
                         "point are computed again\n",
                         name.c_str(), static_cast<unsigned long long>(record_no));
            cut_at(start);
        };
        if (fnv1a64(bytes.data() + at, 8) != len_check) {
            damaged();
            break;
        }
        if (bytes.size() - at - kFrameHead < len) {
            cut_at(start);  // cut off inside its payload
            break;
        }
        const std::string payload = bytes.substr(at + kFrameHead, len);
        PointRecord rec;
        if (fnv1a64(payload.data(), payload.size()) != sum || !decode_point_record(payload, &rec) ||
            rec.open || rec.failed) {
            damaged();
            break;
        }
        pending_.push_back(Kept{start, std::move(rec)});
        at += kFrameHead + len;
    }
    loaded_ = pending_.size();
}

CheckpointFile::~CheckpointFile() {
    if (fd_ >= 0) ::close(fd_);
}

void CheckpointFile::cut_at(std::uint64_t offset) {
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0 || ::fsync(fd_) != 0)
        fatal("Error: cannot write checkpoint file %s: %s\n", name_.c_str(), std::strerror(errno));
}

bool CheckpointFile::take(const DemographicPoint& p, PointRecord* r) {
    if (pending_.empty()) return false;
    if (!same_point(pending_.front().record.point, p)) {
        // Records are kept in loop order; one for another point means the
        // rest no longer belong to this run.
        std::fprintf(stderr,
                     "Warning: checkpoint file %s: record %llu is for another point; it and every "
                     "later point are computed again\n",
                     name_.c_str(), static_cast<unsigned long long>(loaded_ - pending_.size() + 1));
        cut_at(pending_.front().offset);
        pending_.clear();
        return false;
    }
    *r = std::move(pending_.front().record);
    pending_.pop_front();
    return true;
}

void CheckpointFile::keep(const PointRecord& r) {
    BUG_CHECK(pending_.empty() && !r.open);
    if (r.failed) return;
    const std::string payload = encode_point_record(r);
    std::string frame;
    put_u64(frame, payload.size());
    put_u64(frame, fnv1a64(frame.data(), 8));
    put_u64(frame, fnv1a64(payload.data(), payload.size()));
    frame += payload;
    if (::lseek(fd_, 0, SEEK_END) < 0 || !write_all(fd_, frame.data(), frame.size()) || ::fsync(fd_) != 0)
        fatal("Error: cannot write checkpoint file %s: %s\n", name_.c_str(), std::strerror(errno));
    g_appended++;
    if (g_record_hook) g_record_hook(g_appended);
}

}  // namespace dfe
