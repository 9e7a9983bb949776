/*
 * Opens input files, reads them up to a size limit and makes their words printable for messages.
 */
#include "files/input.h"

#include <sys/stat.h>

#include "numeric/errors.h"

namespace dfe {

std::FILE* open_for_reading(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return nullptr;
    struct stat st;
    // On Linux fopen with "r" succeeds on a directory, so the open descriptor is tested.
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

std::string read_all(std::FILE* f, std::size_t limit, bool* cut) {
    std::string text;
    char buf[65536];
    std::size_t n;
    while (text.size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    // Whole chunks may overshoot the limit; at exactly the limit, one getc, which consumes a byte,
    // tells whether more follows.
    const bool more = text.size() > limit || (text.size() == limit && std::getc(f) != EOF);
    if (text.size() > limit) text.resize(limit);
    if (cut) *cut = more;
    return text;
}

std::string shown_in_message(const std::string& word) {
    constexpr std::size_t kShown = 40;
    std::string out;
    for (std::size_t i = 0; i < word.size() && i < kShown; i++) {
        // Unsigned, so that byte 0xE9 prints as \xE9 and not sign-extended.
        const unsigned char c = static_cast<unsigned char>(word[i]);
        out += (c >= 0x20 && c < 0x7f) ? std::string(1, static_cast<char>(c)) : format("\\x%02X", c);
    }
    if (word.size() > kShown) out += "...";
    return out;
}

}  // namespace dfe
