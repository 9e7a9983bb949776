// Byte-level helpers shared by the records and files of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dfe {

// The same double, bit for bit (so 0 and -0 differ, and a NaN equals itself).
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 64-bit FNV-1a digest, continued from h: it detects damage, not intent.
inline std::uint64_t fnv1a64(const void* data, std::size_t size,
                             std::uint64_t h = 0xcbf29ce484222325ULL) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; i++) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace dfe
