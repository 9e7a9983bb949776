/*
 * Converts a PointRecord to bytes and back. The encoder builds each field's body in a Writer of
 * its own, then frames it with tag and length; the decoder walks the frames and parses structured
 * bodies with a second Reader that cannot run into the next field. Bodies carry no member names,
 * so both sides must handle members in the same order. Optional fields are written only when the
 * record has them, and their presence sets the matching flag on decoding.
 */
#include "likelihood/point_record.h"

#include <cstring>

#include "numeric/bytes.h"

namespace dfe {

namespace {

// These numbers are part of the stored bytes: renumbering one would make existing records decode
// as different fields.
enum Tag : std::uint32_t {
    kPoint = 1,
    kMessages = 2,
    kBest = 3,
    kEndMemory = 4,
    kOpenRun = 5,
    kFailure = 6,
    kSurfaceRows = 7,
    kBestMisid = 8,
    kCacheRows = 9,
    kRefineEvaluation = kRefineEvaluationTag,  // kept in `extra`
};

// Little-endian fixed-width fields; doubles travel as their bits.
class Writer {
public:
    // The shifts put the lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
    void u32(std::uint32_t v) { for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(v >> (8 * i))); }
    void u64(std::uint64_t v) { for (int i = 0; i < 8; i++) out.push_back(static_cast<char>(v >> (8 * i))); }
    void f64(double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        u64(b);
    }
    void bytes(const std::string& s) {
        u64(s.size());
        out.append(s);
    }
    std::string out;
};

// Reads in sequence and returns false when the bytes run out. It keeps a reference, so the string
// must outlive it. at_ never passes the end, which keeps the unsigned difference s_.size() - at_
// from wrapping.
class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}
    bool u32(std::uint32_t* v) {
        if (s_.size() - at_ < 4) return false;
        *v = 0;
        // The step through unsigned char matters where char is signed: a byte of 0x80 or more
        // would otherwise be sign-extended and set all the higher bits.
        for (int i = 0; i < 4; i++) *v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool u64(std::uint64_t* v) {
        if (s_.size() - at_ < 8) return false;
        *v = 0;
        for (int i = 0; i < 8; i++) *v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s_[at_ + i])) << (8 * i);
        at_ += 8;
        return true;
    }
    bool f64(double* v) {
        std::uint64_t b;
        if (!u64(&b)) return false;
        std::memcpy(v, &b, sizeof *v);
        return true;
    }
    bool i64(std::int64_t* v) {
        std::uint64_t b;
        if (!u64(&b)) return false;
        *v = static_cast<std::int64_t>(b);
        return true;
    }
    bool flag(bool* v) {
        std::uint64_t b;
        if (!u64(&b) || b > 1) return false;
        *v = b == 1;
        return true;
    }
    bool bytes(std::string* v) {
        std::uint64_t n;
        // The length is compared with what remains; at_ + n could overflow for a corrupt length.
        if (!u64(&n) || n > s_.size() - at_) return false;
        v->assign(s_, at_, n);
        at_ += n;
        return true;
    }
    bool done() const { return at_ == s_.size(); }

private:
    const std::string& s_;
    std::size_t at_ = 0;
};

// Ten values of 8 bytes each, the two flags widened to u64; get_memory must read them in this same
// order.
void put_memory(Writer& w, const SolverMemory& m) {
    w.u64(m.has_run);
    w.u64(m.stepped);
    for (double v : {m.lasttime, m.last_step, m.lastOMEGA, m.lastOMEGA_B, m.lastTAU_B,
                     m.lastOMEGA_B2, m.lastTAU_B2, m.lastGAMMA})
        w.f64(v);
}

bool get_memory(Reader& r, SolverMemory* m) {
    return r.flag(&m->has_run) && r.flag(&m->stepped) && r.f64(&m->lasttime) &&
           r.f64(&m->last_step) && r.f64(&m->lastOMEGA) && r.f64(&m->lastOMEGA_B) &&
           r.f64(&m->lastTAU_B) && r.f64(&m->lastOMEGA_B2) && r.f64(&m->lastTAU_B2) &&
           r.f64(&m->lastGAMMA);
}


}  // namespace

bool same_point(const DemographicPoint& a, const DemographicPoint& b) {
    return a.search == b.search && a.index == b.index && same_bits(a.OMEGA, b.OMEGA) &&
           same_bits(a.OMEGA_B, b.OMEGA_B) && same_bits(a.TAU_B, b.TAU_B) &&
           same_bits(a.OMEGA_B2, b.OMEGA_B2) && same_bits(a.TAU_B2, b.TAU_B2) &&
           same_bits(a.TAU, b.TAU);
}

std::string encode_point_record(const PointRecord& r) {
    Writer out;
    // The length lets a reader step over a tag it does not know. A kBestMisid field takes 4 + 8 +
    // 8 = 20 bytes.
    auto field = [&](std::uint32_t tag, const Writer& body) {
        out.u32(tag);
        out.bytes(body.out);
    };
    {
        Writer b;
        b.u64(static_cast<std::uint64_t>(r.point.search));
        b.u64(static_cast<std::uint64_t>(r.point.index));
        for (double v : {r.point.OMEGA, r.point.OMEGA_B, r.point.TAU_B, r.point.OMEGA_B2,
                         r.point.TAU_B2, r.point.TAU})
            b.f64(v);
        field(kPoint, b);
    }
    {
        Writer b;
        // The text is the whole body, so the frame's length alone delimits it.
        b.out = r.messages;
        field(kMessages, b);
    }
    {
        Writer b;
        b.f64(r.best);
        for (double v : r.best_param) b.f64(v);
        b.f64(r.max_eps);
        field(kBest, b);
    }
    // When this field is absent, ran stays false after decoding.
    if (r.ran) {
        Writer b;
        put_memory(b, r.end_memory);
        field(kEndMemory, b);
    }
    if (r.open) {
        Writer b;
        b.f64(r.first_run_gamma);
        b.u64(r.first_run_at);
        field(kOpenRun, b);
    }
    if (r.failed) {
        Writer b;
        b.bytes(r.fatal_text);
        b.u64(r.fatal_stream == Stream::Err);
        // The decoder accepts only 0 to 255 here, so a status outside that range makes the whole
        // record unreadable.
        b.u64(static_cast<std::uint64_t>(r.fatal_status));
        field(kFailure, b);
    }
    if (r.has_misid) {
        Writer b;
        b.f64(r.best_misid);
        field(kBestMisid, b);
    }
    if (!r.surface_rows.empty()) {
        Writer b;
        b.out = r.surface_rows;
        field(kSurfaceRows, b);
    }
    if (r.carries_cache) {
        Writer b;
        b.u64(static_cast<std::uint64_t>(r.cache_from));
        b.u64(static_cast<std::uint64_t>(r.cache_guess));
        // The count must agree with the rows that follow: the decoder refuses both missing and
        // leftover bytes.
        b.u64(r.cache_rows.size());
        for (double v : r.cache_rows) b.f64(v);
        field(kCacheRows, b);
    }
    // Keys here must differ from the tags 1 to 9, or the decoder would take the body for one of
    // the fields above.
    for (const auto& [tag, body] : r.extra) {
        Writer b;
        b.out = body;
        field(tag, b);
    }
    return out.out;
}

// The record is reset first and filled as fields arrive, so after a false return it may be partly
// filled.
bool decode_point_record(const std::string& bytes, PointRecord* r) {
    *r = PointRecord{};
    Reader in(bytes);
    bool have_point = false, have_best = false;
    while (!in.done()) {
        std::uint32_t tag;
        std::string body;
        if (!in.u32(&tag) || !in.bytes(&body)) return false;
        Reader b(body);
        bool ok = true;
        switch (tag) {
        case kPoint: {
            std::int64_t search = 0;
            ok = b.i64(&search) && b.i64(&r->point.index) && b.f64(&r->point.OMEGA) &&
                 b.f64(&r->point.OMEGA_B) && b.f64(&r->point.TAU_B) &&
                 b.f64(&r->point.OMEGA_B2) && b.f64(&r->point.TAU_B2) && b.f64(&r->point.TAU);
            r->point.search = static_cast<int>(search);
            have_point = ok;
            break;
        }
        case kMessages:
            r->messages = body;
            // Skips the check below the switch: b has read nothing, so b.done() would refuse a
            // non-empty text.
            continue;
        case kSurfaceRows:
            r->surface_rows = body;
            continue;
        case kBest:
            ok = b.f64(&r->best);
            // Once a read fails, ok stops the later ones, so a short body cannot shift values into
            // the wrong slots.
            for (double& v : r->best_param) ok = ok && b.f64(&v);
            ok = ok && b.f64(&r->max_eps);
            have_best = ok;
            break;
        case kBestMisid:
            r->has_misid = true;
            ok = b.f64(&r->best_misid);
            break;
        case kEndMemory:
            r->ran = true;
            ok = get_memory(b, &r->end_memory);
            break;
        case kOpenRun:
            r->open = true;
            ok = b.f64(&r->first_run_gamma) && b.u64(&r->first_run_at);
            break;
        case kFailure: {
            bool err = false;
            std::uint64_t status = 0;
            r->failed = true;
            ok = b.bytes(&r->fatal_text) && b.flag(&err) && b.u64(&status) && status <= 255;
            r->fatal_stream = err ? Stream::Err : Stream::Out;
            r->fatal_status = static_cast<int>(status);
            break;
        }
        case kCacheRows: {
            std::uint64_t guess = 0, count = 0;
            r->carries_cache = true;
            // The bound on count stops a corrupt value from driving a huge loop. A body with 3
            // rows has 48 bytes, so counts up to 6 pass here; 5 then fails at the fourth read, and
            // 2 leaves bytes that b.done() refuses.
            ok = b.i64(&r->cache_from) && b.u64(&guess) && b.u64(&count) && r->cache_from >= 0 &&
                 guess <= 0x7fffffff && count <= body.size() / 8;
            for (std::uint64_t i = 0; ok && i < count; i++) {
                double v = 0;
                ok = b.f64(&v);
                r->cache_rows.push_back(v);
            }
            r->cache_guess = static_cast<int>(guess);
            break;
        }
        default:
            r->extra[tag] = body;
            continue;
        }
        // Leftover bytes are refused as well as missing ones, so adding a member to an existing
        // field makes older readers reject it; a new tag does not.
        if (!ok || !b.done()) return false;
    }
    // Tested after the loop because fields may come in any order. An offset equal to the size is
    // valid: nothing was said after the run began.
    if (r->open && r->first_run_at > r->messages.size()) return false;
    // Only these two fields are required, so empty input returns false.
    return have_point && have_best;
}

}  // namespace dfe
