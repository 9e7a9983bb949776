// What the first bytes of an input file say about it, so that a file of a
// kind the tools do not read is named as such instead of failing later on
// its first line.
#pragma once

#include <string>

namespace dfetools {

// The compression of the file by its magic bytes: "" for none that is
// recognised, "gzip" (gzip and bgzip alike), or the name of a kind that
// htslib does not read here ("bzip2", "xz", "zstd", "zip", "lz4").
std::string compression_of(const std::string& path);

// Refuses (ToolError) a file compressed with a kind that is not read,
// naming the kind and how to decompress it. `what` names the file's role
// ("GTF file", "FASTA file").
void refuse_unread_compression(const std::string& path, const std::string& what);

// The UTF-8 byte-order mark that some editors put at the start of a file.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace dfetools
