#include "run/vennor.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/driver.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

TEST(OutgroupFixed, FixedTwoReturnsZeroWithoutEvaluating) {
    test::ModelSettings m;
    m.fixed = 2;
    test::set_model(m);
    test::Captured out;
    EXPECT_EQ(outgroup_fixed(), 0.0);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(OUTGROUP, 0);
    EXPECT_EQ(samplesize, 10);
    reset_state();
}

// A whole run of the simulated-data mode in a scratch folder; the data lines
// of the output file, split at tabs.
struct SimRun {
    int status = -1;
    std::string said;
    std::string header;
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> raw;
};

SimRun simulate(int run_type, const char* theta, int fixed, int lines) {
    // A folder of its own: tests may run side by side in separate processes.
    std::string name = (std::filesystem::temp_directory_path() / "dfescan-vennor-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(name.data());
    std::ofstream(dir / "settings.txt")
        << "fixed = " << fixed << "\npoisson = 1\nsamplesize = 6\nNe = 50\nTHETA = " << theta
        << "\ntdiv = 2\nnum_epochs = 1\ndistrib = 4\nP -5 -5 1\nP 2 2 1\nI 1 -12 2\n"
           "read_in_snps = 0\nrun_type = "
        << run_type << "\ninput_grids = 0\noutput_grids = 0\nnum_iters = " << lines << "\n";
    std::ofstream(dir / "neut.sfs") << "1 1 1 1 1 1\n";
    reset_state();
    SimRun r;
    {
        test::Captured out;
        r.status = run_program({"dfescan", (dir / "settings.txt").string(),
                                (dir / "out.txt").string(), (dir / "neut.sfs").string()});
        r.said = out.text;
    }
    std::ifstream in(dir / "out.txt");
    std::getline(in, r.header);
    for (std::string line; std::getline(in, line);) {
        r.raw.push_back(line);
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
        r.lines.push_back(fields);
    }
    std::filesystem::remove_all(dir);
    reset_state();
    return r;
}

// The first drawn mean is rnormal(-5, 2) from the fixed seeds: -4.530140873
// (a separate transcription of the generator). Line layout: prefix, four
// totals, the sample size and the fixed text.
TEST(SimulatedData, LineFormatsOfBothRunTypes) {
    struct Case {
        int run_type;
        const char* prefix;
    } cases[] = {{4, R"(M-4\.530141)"}, {5, R"(M-4\.530141 S1\.000000)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run_type);
        const SimRun r = simulate(c.run_type, "0", 1, 2);
        ASSERT_EQ(r.status, 0) << r.said;
        ASSERT_EQ(r.raw.size(), 2u);
        const std::regex line(std::string(c.prefix) +
                              R"(\t(\d+\.\d{6}\t){4}6\t1\t500 50 0\.1)");
        EXPECT_TRUE(std::regex_match(r.raw[0], line)) << r.raw[0];
        EXPECT_EQ(r.lines[0].size(), 8u);
    }
}

// THETA 0 computes with 100 and writes expected values; THETA 0.5 writes
// expected values at 0.5, so every total is 1/200 of the THETA 0 one (all
// counts are linear in THETA; the tolerance covers the six printed
// decimals). The neutral totals of a stationary population are near
// THETA (1 + 1/2 + ... + 1/5) = 228.3 (polymorphic) and THETA / 6 (E_6) +
// tdiv THETA (divergence term) + THETA (outgroup) = 316.7, within the error
// of a grid of Ne = 50.
TEST(SimulatedData, ThetaBelowOneWritesExpectedValues) {
    const SimRun zero = simulate(4, "0", 1, 3);
    const SimRun half = simulate(4, "0.5", 1, 3);
    ASSERT_EQ(zero.lines.size(), 3u);
    ASSERT_EQ(half.lines.size(), 3u);
    EXPECT_EQ(zero.header.find("THETA=0.000000,"), zero.header.find("THETA="));
    for (std::size_t i = 0; i < 3; i++) {
        EXPECT_EQ(zero.lines[i][0], half.lines[i][0]);  // same draws of the mean
        for (std::size_t k = 1; k <= 4; k++) {
            const double a = std::stod(zero.lines[i][k]), b = std::stod(half.lines[i][k]);
            EXPECT_NEAR(a, 200 * b, 2e-4 + 1e-9 * a) << "line " << i << " field " << k;
            EXPECT_NE(a, std::floor(a));  // expected values, not counts
        }
    }
    EXPECT_NEAR(std::stod(zero.lines[0][2]), 100 * (1 + 1.0 / 2 + 1.0 / 3 + 1.0 / 4 + 1.0 / 5),
                0.03 * 228.3);
    EXPECT_NEAR(std::stod(zero.lines[0][1]), 100.0 / 6 + 200 + 100, 0.02 * 316.7);
}

// THETA 1 or more draws Poisson counts; the line's mean is still the first
// draw (two uniforms come before the four Poisson draws).
TEST(SimulatedData, ThetaOfOneOrMoreWritesCounts) {
    const SimRun r = simulate(4, "1", 1, 4);
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0][0], "M-4.530141");
    for (const auto& fields : r.lines)
        for (std::size_t k = 1; k <= 4; k++) {
            const double v = std::stod(fields[k]);
            EXPECT_EQ(v, std::floor(v)) << fields[k];
        }
}

// fixed 2: the divergence term uses tdiv (THETA tdiv / 2 = 100) and no
// outgroup evaluation runs, so the neutral divergence is near 100/6 + 100.
TEST(SimulatedData, FixedTwoDropsTheOutgroupTerm) {
    const SimRun r = simulate(4, "0", 2, 1);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.said.find("OUTGROUP:"), std::string::npos);
    EXPECT_NEAR(std::stod(r.lines[0][1]), 100.0 / 6 + 100, 0.02 * 116.7);
}

TEST(SimulatedData, NoIterationsWritesOnlyTheHeader) {
    const SimRun r = simulate(5, "10", 1, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.header.rfind("samplesize=6,", 0), 0u);
    EXPECT_TRUE(r.raw.empty());
}

}  // namespace
}  // namespace dfe
