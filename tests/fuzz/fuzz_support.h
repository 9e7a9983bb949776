// Shared pieces of the fuzz targets: a private scratch folder, writing an
// input there, and running a reader with its messages captured and its
// fatal errors caught.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "numeric/errors.h"
#include "run/reset_state.h"
#include "state/state.h"

namespace dfe::fuzz {

// One folder per process, made on first use and removed at exit.
inline const std::string& scratch() {
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "dfescan-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } cleanup;
    return dir;
}

inline std::string path(const char* name) { return scratch() + "/" + name; }

inline void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

inline void write_file(const std::string& name, const std::string& text) {
    write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Runs `body` with say() captured; a fatal error is an expected outcome.
// Returns true when body returned normally.
template <class Body>
bool run_quietly(Body body) {
    std::string said;
    MessageCapture capture(&said);
    try {
        body();
        return true;
    } catch (const FatalError&) {
        return false;
    }
}

// Ends the process with a report libFuzzer shows as a crash: a property
// that must hold after a reader returned did not.
#define FUZZ_REQUIRE(cond) \
    do { \
        if (!(cond)) { \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort(); \
        } \
    } while (0)

}  // namespace dfe::fuzz
