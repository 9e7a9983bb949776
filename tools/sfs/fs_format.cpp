/*
 * Writes a one-population spectrum as .fs text and reads such text back. The writer puts out a
 * comment, the size, the numbers and the mask; the parser takes them in that order through one
 * lambda that hands over the next non-blank line as words. That lambda also keeps the line number
 * which the error messages quote, and the first thing that does not fit ends the parse with a
 * ToolError.
 */
#include "fs_format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tool_error.h"

namespace dfetools {

std::string fs_text(const std::vector<double>& bins) {
    // bins includes entry 0, so five entries give n = 4. It must not be empty, or the unsigned
    // subtraction wraps.
    const std::size_t n = bins.size() - 1;
    std::string text = "# entry 0 (no derived copy) is not kept and written as 0; entry " +
                       std::to_string(n) + " is the fixed differences; both are masked\n";
    text += std::to_string(n + 1) + " unfolded\n";
    char buf[64];
    text += "0";
    for (std::size_t j = 1; j <= n; j++) {
        // Seventeen significant digits are enough for a finite double to come back from the text
        // with the same value.
        std::snprintf(buf, sizeof buf, " %.17g", bins[j]);
        text += buf;
    }
    text += "\n1";
    // For n = 4 the flags come out as 1 0 0 0 1.
    for (std::size_t j = 1; j < n; j++) text += " 0";
    text += " 1\n";
    return text;
}

namespace {

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool parse_number(const std::string& word, double* v) {
    char* end = nullptr;
    errno = 0;
    *v = std::strtod(word.c_str(), &end);
    // The whole word must be consumed, so "3x" is refused. errno is cleared beforehand because
    // strtod sets it on a range error but does not reset it on success.
    return end != word.c_str() && *end == '\0' && errno != ERANGE;
}

bool parse_count(const std::string& word, long* v) {
    char* end = nullptr;
    errno = 0;
    *v = std::strtol(word.c_str(), &end, 10);
    return end != word.c_str() && *end == '\0' && errno == 0;
}

}  // namespace

FsSpectrum parse_fs(const std::string& text, const std::string& source) {
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    auto where = [&]() { return source + ", line " + std::to_string(line_no) + ": "; };
    // Comments are skipped only while looking for the dimension line; after that a line starting
    // with # is taken as content and fails its checks. Blank lines are passed over but still
    // counted.
    auto next_content_line = [&](std::vector<std::string>* words, bool skip_comments) {
        while (std::getline(in, line)) {
            line_no++;
            if (skip_comments && !line.empty() && line[0] == '#') continue;
            *words = split(line);
            if (!words->empty()) return true;
        }
        return false;
    };

    std::vector<std::string> words;
    if (!next_content_line(&words, true)) throw ToolError(source + ": no dimension line");
    // Leading integers are the dimensions, one per population.
    std::size_t dims = 0;
    long size = 0;
    while (dims < words.size()) {
        long v = 0;
        // The first word that is not an integer ends the dimensions: "5 unfolded" gives one
        // dimension of size 5, "5 7 unfolded" gives two and is refused below.
        if (!parse_count(words[dims], &v)) break;
        if (dims == 0) size = v;
        dims++;
    }
    if (dims == 0) throw ToolError(where() + "expected the spectrum size, found '" + words[0] + "'");
    if (dims > 1)
        throw ToolError(where() + "a spectrum of " + std::to_string(dims) +
                        " populations; only one-population spectra can be read");
    if (size < 2) throw ToolError(where() + "spectrum size " + std::to_string(size) + " is below 2");
    FsSpectrum fs;
    if (dims < words.size()) {
        // A word that opens with a double quote counts as a population name and leaves the
        // spectrum unfolded. Words after this one are not examined.
        if (words[dims] == "folded") fs.folded = true;
        else if (words[dims] != "unfolded" && words[dims][0] != '"')
            throw ToolError(where() + "expected 'folded', 'unfolded' or a population name, found '" +
                            words[dims] + "'");
    }

    if (!next_content_line(&words, false)) throw ToolError(source + ": no data line");
    if (static_cast<long>(words.size()) != size)
        throw ToolError(where() + "expected " + std::to_string(size) + " numbers, found " +
                        std::to_string(words.size()));
    fs.bins.assign(static_cast<std::size_t>(size), 0.0);
    fs.masked.assign(static_cast<std::size_t>(size), false);
    for (long i = 0; i < size; i++) {
        double v = 0;
        if (!parse_number(words[static_cast<std::size_t>(i)], &v))
            throw ToolError(where() + "'" + words[static_cast<std::size_t>(i)] + "' is not a number");
        // Entry 0 must still parse as a number, but its value is dropped and stays 0.
        if (i > 0) fs.bins[static_cast<std::size_t>(i)] = v;
    }

    if (next_content_line(&words, false)) {
        if (static_cast<long>(words.size()) != size)
            throw ToolError(where() + "mask line: expected " + std::to_string(size) + " flags, found " +
                            std::to_string(words.size()));
        for (const auto& w : words)
            if (w != "0" && w != "1") throw ToolError(where() + "mask line: '" + w + "' is not 0 or 1");
        for (long i = 0; i < size; i++) fs.masked[static_cast<std::size_t>(i)] = words[static_cast<std::size_t>(i)] == "1";
        if (next_content_line(&words, false)) throw ToolError(where() + "unexpected text after the mask line");
    }
    return fs;
}

}  // namespace dfetools
