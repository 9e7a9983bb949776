// Test support for the companion tools: a scratch folder per test and a way
// to run a tool binary and collect its status and both streams.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dfetools::test {

struct ToolResult {
    int status = -1;
    std::string out, err;
};

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Numbers of a spectrum file, one per line.
inline std::vector<double> read_numbers(const std::filesystem::path& p) {
    std::istringstream in(read_text(p));
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "dfetools-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs `binary args` with both streams captured.
    ToolResult run(const std::string& binary, const std::string& args) {
        const auto out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string cmd = binary + " " + args + " >" + out.string() + " 2>" + err.string();
        const int raw = std::system(cmd.c_str());
        ToolResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_text(out);
        r.err = read_text(err);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return r;
    }

    // Names in the scratch folder (the captured streams are removed by run()).
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    std::filesystem::path dir;
};

}  // namespace dfetools::test
