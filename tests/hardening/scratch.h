// Test support for the hardening tests: a scratch folder removed at the end
// of the test, and the outcome of running a reader in-process (what it said,
// the fatal text it ended with and the status).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "numeric/errors.h"
#include "run/settings.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe::test {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "dfescan-hardening-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& root() const { return dir_; }

    // Writes `text` (any bytes) to `name` and returns its path.
    std::string write(const std::string& name, const std::string& text) const {
        const std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out << text;
        return p;
    }

    // Names in the folder, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string dir_;
};

inline std::string read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
    std::string said;   // everything said before the end
    std::string fatal;  // the text of the fatal error, empty when none
    int status = 0;     // its status, 0 when the routine returned
};

// Runs `body` with its messages captured and its fatal error caught.
template <class Body>
Outcome outcome_of(Body body) {
    Outcome o;
    Captured cap;
    try {
        body();
    } catch (const FatalError& e) {
        o.fatal = e.text;
        o.status = e.status;
    }
    o.said = cap.text;
    return o;
}

// The settings reader on the command line `dfescan settings out names...`,
// from a clean state; the output file is closed and the state reset after.
inline Outcome read_settings_outcome(const ScratchDir& dir, const std::string& settings,
                                     const std::vector<std::string>& names = {"neut.txt"}) {
    reset_state();
    Startup st;
    st.args = {"dfescan", settings, dir.path("out.txt")};
    for (const auto& n : names) st.args.push_back(dir.path(n));
    Outcome o = outcome_of([&] { read_settings(st); });
    if (outfile) std::fclose(outfile);
    outfile = nullptr;
    reset_state();
    return o;
}

}  // namespace dfe::test
