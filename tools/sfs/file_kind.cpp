/*
 * Recognises a file's compression from its first bytes and turns the kinds the tools cannot read
 * into an error that carries a ready command.
 */
#include "file_kind.h"

#include <cstring>
#include <fstream>

#include "tool_error.h"

namespace dfetools {

std::string compression_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[6] = {0, 0, 0, 0, 0, 0};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    // A short, empty or unopened file yields fewer bytes; starts compares a magic only when that
    // many were read, so such a file falls through to "".
    const std::streamsize got = in.gcount();
    auto starts = [&](const char* magic, std::streamsize len) {
        return got >= len && std::memcmp(b, magic, static_cast<std::size_t>(len)) == 0;
    };
    if (starts("\x1f\x8b", 2)) return "gzip";
    if (starts("BZh", 3)) return "bzip2";
    // The literal is split because \xfd followed by 7 would be read as one longer hex escape.
    if (starts("\xfd" "7zXZ\x00", 6)) return "xz";
    if (starts("\x28\xb5\x2f\xfd", 4)) return "zstd";
    if (starts("PK\x03\x04", 4)) return "zip";
    if (starts("\x04\x22\x4d\x18", 4)) return "lz4";
    return "";
}

void refuse_unread_compression(const std::string& path, const std::string& what) {
    const std::string kind = compression_of(path);
    if (kind.empty() || kind == "gzip") return;
    // The command that writes the plain text beside the file.
    const std::string plain = kind == "zip" ? "unzip -p " + path : kind + " -dc " + path;
    throw ToolError(what + " " + path + " is compressed with " + kind +
                    ", which is not read: decompress it first, for example '" +
                    plain + " > FILE'");
}

}  // namespace dfetools
