// The .fs conversion: the layout written, the round trip, and the reader's
// refusals.
#include "fs_format.h"

#include <gtest/gtest.h>

#include "spectrum_io.h"
#include "tool_error.h"
#include "tool_run.h"

namespace dfetools {
namespace {

// With n = 3 the bins run from 0 to 3, so the dimension line gives n + 1 = 4.
TEST(FsFormat, ExportLayout) {
    // Entry 0 is written as 0, entries 0 and n are masked.
    const std::string text = fs_text({0, 3, 0.5, 7});
    // Only the text after the first newline is compared, so the wording of the opening comment
    // line may change without breaking this check.
    EXPECT_EQ(text.substr(text.find('\n') + 1), "4 unfolded\n0 3 0.5 7\n1 0 0 1\n");
    EXPECT_EQ(text[0], '#');
}

TEST(FsFormat, RoundTripIsExact) {
    // 0.1 and 1.0 / 3 have no finite binary form and 2e-300 needs an exponent, so digits lost in
    // the text would show up as a different double.
    const std::vector<double> bins = {0, 0.1, 1.0 / 3, 2e-300, 123456789.123456789, 0, 5};
    const FsSpectrum back = parse_fs(fs_text(bins), "x.fs");
    EXPECT_FALSE(back.folded);
    ASSERT_EQ(back.bins.size(), bins.size());
    // Starts at 1 because entry 0 is written as 0 whatever the bin held. The comparison is exact,
    // with no tolerance, and the size assertion above keeps the indexing in range.
    for (std::size_t j = 1; j < bins.size(); j++) EXPECT_EQ(back.bins[j], bins[j]) << j;
}

// Entries keep their index on import: "9 1 2 3" becomes {0, 1, 2, 3}, with the 9 replaced by 0.
// Without a keyword the spectrum counts as unfolded.
TEST(FsFormat, ImportTakesEntriesOneToN) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<double> bins;
        bool folded;
    };
    const Case cases[] = {
        // The mask says nothing about which entries are taken; entry 0 is dropped.
        {"masked entries are taken", "4 unfolded\n9 1 2 3\n1 1 1 1\n", {0, 1, 2, 3}, false},
        {"no mask line, comments, a name", "# c1\n#c2\n3 folded \"pop0\"\n0 4.5 1e3\n", {0, 4.5, 1000}, true},
        {"old form without the keyword", "3\n0 1 2\n0 0 0\n\n", {0, 1, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FsSpectrum fs = parse_fs(c.text, "x.fs");
        EXPECT_EQ(fs.bins, c.bins);
        EXPECT_EQ(fs.folded, c.folded);
    }
}

TEST(FsFormat, ImportRefusals) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"two populations", "3 3 unfolded\n0 0 0 0 0 0 0 0 0\n", "x.fs, line 1: a spectrum of 2 populations"},
        {"empty", "# only a comment\n", "x.fs: no dimension line"},
        {"size is a word", "unfolded\n0 1\n", "x.fs, line 1: expected the spectrum size"},
        {"size below 2", "1 unfolded\n0\n", "spectrum size 1 is below 2"},
        {"unknown keyword", "3 wrapped\n0 1 2\n", "expected 'folded', 'unfolded'"},
        {"no data line", "3 unfolded\n", "x.fs: no data line"},
        {"short data line", "4 unfolded\n0 1 2\n", "x.fs, line 2: expected 4 numbers, found 3"},
        {"text in the data", "3 unfolded\n0 1 x\n", "x.fs, line 2: 'x' is not a number"},
        {"short mask", "3 unfolded\n0 1 2\n1 0\n", "x.fs, line 3: mask line: expected 3 flags"},
        {"mask flag not 0/1", "3 unfolded\n0 1 2\n1 2 1\n", "mask line: '2' is not 0 or 1"},
        {"text after the mask", "3 unfolded\n0 1 2\n1 0 1\n5\n", "x.fs, line 4: unexpected text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            parse_fs(c.text, "x.fs");
            // Records the failure without throwing, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const ToolError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

#ifdef DFESCAN_SFS_BINARY
using FsCommands = test::ScratchTest;

// Four numbers become five .fs entries, and from-fs drops entry 0 to give four again.
TEST_F(FsCommands, ToFsAndBackThroughTheTool) {
    const std::string bin = DFESCAN_SFS_BINARY;
    test::write_text(dir / "a.sfs", "0.1\n0.2\n0.30000000000000004\n1e-5\n");
    auto r = run(bin, "to-fs --n 4 " + (dir / "a.sfs").string() + " " + (dir / "a.fs").string());
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(bin, "from-fs " + (dir / "a.fs").string() + " " + (dir / "b.sfs").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // The text differs from a.sfs but the values do not: 0.1 and 0.10000000000000001 read as the
    // same double.
    EXPECT_EQ(test::read_text(dir / "b.sfs"), "0.10000000000000001\n0.20000000000000001\n0.30000000000000004\n1.0000000000000001e-05\n");

    // A spectrum file whose length is not n, or a two-population .fs: status 1, no output.
    r = run(bin, "to-fs --n 5 " + (dir / "a.sfs").string() + " " + (dir / "c.fs").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds 4 numbers; expected 5"), std::string::npos) << r.err;
    // Four values fit a 2 by 2 spectrum, so the refusal comes from the two sizes and not from a
    // wrong count.
    test::write_text(dir / "two.fs", "2 2\n1 2 3 4\n");
    r = run(bin, "from-fs " + (dir / "two.fs").string() + " " + (dir / "c.sfs").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("only one-population spectra"), std::string::npos) << r.err;
    // No earlier step writes c.fs or c.sfs, so either one could only come from a refused run.
    EXPECT_FALSE(std::filesystem::exists(dir / "c.fs"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c.sfs"));
}
#endif

}  // namespace
}  // namespace dfetools
