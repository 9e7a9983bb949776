/*
 * Turns spectra into text and back, and puts finished texts on disk. Reading and formatting share
 * one layout: entry j of the vector is bin j, and entry 0 has no place in the file, so both count
 * from 1. Writing makes two passes, first filling temporaries and then renaming them, so that
 * trouble while writing the texts leaves the targets untouched.
 */
#include "spectrum_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tool_error.h"

namespace dfetools {

std::vector<double> read_spectrum_file(const std::string& path, int n) {
    std::ifstream in(path);
    if (!in) throw ToolError("cannot open spectrum file " + path);
    std::vector<double> bins(static_cast<std::size_t>(n) + 1, 0.0);
    std::string token;
    int count = 0;
    while (in >> token) {
        char* end = nullptr;
        // strtod sets errno only on failure, so a value left by an earlier call would look like a
        // range error.
        errno = 0;
        const double v = std::strtod(token.c_str(), &end);
        if (end == token.c_str() || *end != '\0' || errno == ERANGE)
            throw ToolError(path + ": '" + token + "' is not a number");
        count++;
        // Surplus numbers are counted but not stored, so the message below gives the true total:
        // with n = 3 and five numbers, bins 1 to 3 fill and count ends at 5.
        if (count <= n) bins[static_cast<std::size_t>(count)] = v;
    }
    if (count != n)
        throw ToolError(path + " holds " + std::to_string(count) + " numbers; expected " +
                        std::to_string(n) + " (bins 1.." + std::to_string(n) + ")");
    return bins;
}

std::string spectrum_text(const std::vector<double>& bins) {
    std::string text;
    char buf[64];
    for (std::size_t j = 1; j < bins.size(); j++) {
        std::snprintf(buf, sizeof buf, "%.17g\n", bins[j]);
        text += buf;
    }
    return text;
}

void write_files_atomically(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> temps;
    auto discard = [&temps]() {
        for (const auto& t : temps) std::remove(t.c_str());
    };
    for (const auto& [path, text] : files) {
        std::string name = path + ".tmpXXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            // Taken first, because the removals in discard can change errno.
            const std::string why = std::strerror(errno);
            discard();
            throw ToolError("cannot write " + path + ": " + why);
        }
        temps.push_back(name);
        bool ok = true;
        std::size_t done = 0;
        while (ok && done < text.size()) {
            // write may take only part of the text, so each round goes on from done.
            const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false; else done += static_cast<std::size_t>(w);
        }
        if (::close(fd) != 0) ok = false;
        if (!ok) {
            discard();
            throw ToolError("cannot write " + path);
        }
    }
    // mkstemp creates the file readable by its owner only; give the result
    // the permissions an ordinary new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (std::size_t i = 0; i < files.size(); i++) {
        (void)::chmod(temps[i].c_str(), 0666 & ~mask);
        if (std::rename(temps[i].c_str(), files[i].first.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            // Temporaries before i have already become targets; those from i on still have their
            // own names.
            for (std::size_t r = i; r < temps.size(); r++) std::remove(temps[r].c_str());
            throw ToolError("cannot write " + files[i].first + ": " + why);
        }
    }
}

}  // namespace dfetools
