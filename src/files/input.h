// Opening input files for the fixed-format readers.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace dfe {

// Opens a regular file for reading; nullptr when it cannot be opened or is
// a directory (a directory would otherwise read as an empty file).
std::FILE* open_for_reading(const std::string& name);

// An open input file, closed when it goes out of scope (also when a reader
// ends the run).
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Everything from the current position of f to its end, or its first
// `limit` bytes; *cut (when given) tells whether more followed.
std::string read_all(std::FILE* f, std::size_t limit, bool* cut = nullptr);

// A word of an input file as a message shows it: at most 40 characters,
// each that is not printable as \xNN, and "..." when the word is longer.
std::string shown_in_message(const std::string& word);

}  // namespace dfe
