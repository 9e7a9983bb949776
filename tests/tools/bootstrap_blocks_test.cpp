// dfescan-sfs vcf --bootstrap-blocks: replicate spectra made of blocks
// drawn with replacement.
//
// blocks.vcf, samples A B (n = 4), blocks of 100 bases; AA is REF, so the
// ALT copies are the derived ones. Every block that holds sites holds one
// neutral and one selected site, in bins that tell the blocks apart:
//
//   block          neutral site      selected site
//   1:[0,100)      1:10  bin 1       1:20  bin 3
//   1:[100,200)    1:110 bin 2       1:120 bin 1
//   1:[200,300)    1:210 bin 3       1:220 bin 4
//   1:[300,400)    -                 -
//   1:[400,500)    1:450 an indel (skipped; the sequence reaches this block)
//   2:[0,100)      2:10  bin 4       2:20  bin 2
//
// So a replicate that drew the four filled blocks m0, m1, m2, m3 times has
// the neutral spectrum (m0, m1, m2, m3) and the selected (m1, m3, m0, m2),
// and 6 - (m0 + m1 + m2 + m3) draws of the two empty blocks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>

#include "tool_run.h"

namespace dfetools::test {
namespace {

const std::string kData = DFESCAN_TOOLS_DATA;
const std::string kBin = DFESCAN_SFS_BINARY;
const std::string kVcf = "vcf --vcf " + kData + "/blocks.vcf --n 4";
const std::string kTag = " --class-tag CLASS --neutral-value neu --selected-value sel";
const std::string kBed = " --neutral-bed " + kData + "/blocks_neutral.bed --selected-bed " + kData +
                         "/blocks_selected.bed";

// The lines of a replicate file after its comment lines, as numbers.
std::vector<std::vector<double>> rows(const std::filesystem::path& p, std::string* comment = nullptr) {
    std::istringstream in(read_text(p));
    std::vector<std::vector<double>> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) == 0) {
            if (comment && comment->empty()) *comment = line;
            continue;
        }
        std::istringstream fields(line);
        std::vector<double> v;
        double x;
        while (fields >> x) v.push_back(x);
        out.push_back(v);
    }
    return out;
}

using BlockBootstrapRun = ScratchTest;

TEST_F(BlockBootstrapRun, ReplicatesAreSumsOfBlocksDrawnForBothClasses) {
    const int R = 1000;
    const auto r = run(kBin, kVcf + kTag + " --out " + (dir / "b").string() +
                                 " --bootstrap-blocks 100 --replicates " + std::to_string(R) + " --seed 11");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string comment;
    const auto neutral = rows(dir / "b.boot.neutral.sfs", &comment);
    const auto selected = rows(dir / "b.boot.selected.sfs");
    const auto sites = rows(dir / "b.boot.sites");
    EXPECT_EQ(comment, "# block bootstrap: seed 11, 1000 replicates of 6 blocks of 100 bases");
    ASSERT_EQ(neutral.size(), static_cast<std::size_t>(R));
    ASSERT_EQ(selected.size(), neutral.size());
    ASSERT_EQ(sites.size(), neutral.size());

    std::array<double, 5> mean{};  // the four filled blocks and the two empty ones together
    for (int i = 0; i < R; i++) {
        SCOPED_TRACE("replicate " + std::to_string(i));
        const auto& m = neutral[static_cast<std::size_t>(i)];
        ASSERT_EQ(m.size(), 4u);
        for (double x : m) EXPECT_EQ(x, std::floor(x));  // whole draws of whole sites
        const double filled = std::accumulate(m.begin(), m.end(), 0.0);
        EXPECT_LE(filled, 6);
        // The same draw made the selected spectrum.
        EXPECT_EQ(selected[static_cast<std::size_t>(i)], (std::vector<double>{m[1], m[3], m[0], m[2]}));
        // One site of each class per filled block: the records used.
        EXPECT_EQ(sites[static_cast<std::size_t>(i)], (std::vector<double>{filled, filled}));
        for (int k = 0; k < 4; k++) mean[static_cast<std::size_t>(k)] += m[static_cast<std::size_t>(k)] / R;
        mean[4] += (6 - filled) / 2 / R;
    }
    // Every block is drawn about once a replicate: the count of one block
    // over 6 draws has sd sqrt(6 * 1/6 * 5/6) = 0.91, so its mean over 1000
    // replicates has sd 0.029 (0.020 for the pair of empty blocks); 0.15 is
    // more than five of those.
    for (double x : mean) EXPECT_NEAR(x, 1.0, 0.15);
}

TEST_F(BlockBootstrapRun, SiteNumbersFromBedFiles) {
    // Positions per block (neutral outside selected, selected outside
    // neutral): 1:[0,100) 15 and 10; [100,200) 10, 10; [200,300) 10, 10;
    // [300,400) 40 (300..340) and 10 (350..360); [400,500) 20 and 0,
    // [500,600) 20 and 0 (the neutral interval 480..520 crosses into it);
    // 2:[0,100) 10 and 10. Seven blocks, none empty.
    const auto r = run(kBin, kVcf + kBed + " --out " + (dir / "b").string() +
                                 " --bootstrap-blocks 100 --replicates 200 --seed 3");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto neutral = rows(dir / "b.boot.neutral.sfs");
    const auto sites = rows(dir / "b.boot.sites");
    ASSERT_EQ(sites.size(), 200u);
    for (std::size_t i = 0; i < sites.size(); i++) {
        SCOPED_TRACE("replicate " + std::to_string(i));
        const auto& m = neutral[i];
        // The block 1:[300,400) is drawn m_c times: its 10 selected positions
        // are what the selected number holds beyond the filled blocks'.
        const double filled = m[0] + m[1] + m[2] + m[3];
        const double m_c = (sites[i][0] - 10 * filled) / 10;
        EXPECT_EQ(m_c, std::floor(m_c));
        EXPECT_GE(m_c, 0);
        // The rest of the 7 draws fell on the two blocks of 20 neutral positions.
        const double rest = 7 - filled - m_c;
        EXPECT_GE(rest, 0);
        EXPECT_EQ(sites[i][1], 15 * m[0] + 10 * m[1] + 10 * m[2] + 10 * m[3] + 40 * m_c + 20 * rest);
    }
    EXPECT_NE(read_text(dir / "b.boot.neutral.sfs").find("replicates of 7 blocks"), std::string::npos);
}

TEST_F(BlockBootstrapRun, SameSeedSameFilesAndSpectraUnchanged) {
    const auto plain = run(kBin, kVcf + kTag + " --out " + (dir / "p").string());
    ASSERT_EQ(plain.status, 0);
    auto boot = [&](const std::string& prefix, const std::string& seed) {
        const auto r = run(kBin, kVcf + kTag + " --out " + (dir / prefix).string() +
                                     " --bootstrap-blocks 100 --replicates 20" + seed);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    boot("a", " --seed 5");
    boot("b", " --seed 5");
    boot("c", " --seed 6");
    boot("d", "");  // the default seed, 1
    for (const char* ext : {".boot.neutral.sfs", ".boot.selected.sfs", ".boot.sites"}) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(read_text(dir / ("a" + std::string(ext))), read_text(dir / ("b" + std::string(ext))));
        EXPECT_NE(rows(dir / ("a" + std::string(ext))), rows(dir / ("c" + std::string(ext))));
    }
    EXPECT_NE(read_text(dir / "d.boot.sites").find("seed 1,"), std::string::npos);
    // The two spectra themselves are what they are without the option.
    for (const char* ext : {".neutral.sfs", ".selected.sfs"})
        EXPECT_EQ(read_text(dir / ("a" + std::string(ext))), read_text(dir / ("p" + std::string(ext))));
}

TEST_F(BlockBootstrapRun, Refusals) {
    struct Case {
        const char* what;
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"no replicate count", " --bootstrap-blocks 100", "go together"},
        {"no block size", " --replicates 10", "go together"},
        {"seed alone", " --seed 3", "go together"},
        {"block size 0", " --bootstrap-blocks 0 --replicates 10", "--bootstrap-blocks must be a whole number"},
        {"negative replicates", " --bootstrap-blocks 100 --replicates -2", "--replicates must be a whole number"},
        {"seed not a number", " --bootstrap-blocks 100 --replicates 2 --seed x1", "--seed must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run(kBin, kVcf + kTag + " --out " + (dir / "out").string() + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(listing().empty());
    }
}

}  // namespace
}  // namespace dfetools::test
