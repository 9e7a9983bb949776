// The checked output stream: a write that does not fit is taken back whole,
// nothing is written after it, and the failure is reported once, naming the
// file and the reason.
#include "files/output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "hardening/scratch.h"

namespace dfe {
namespace {

// A file-size limit (SIGXFSZ ignored, so that the write fails instead)
// stands in for a full disk.
TEST(CheckedOutput, AFailedLineIsTakenBackAndReportedOnce) {
    test::ScratchDir dir;
    const std::string name = dir.path("out.txt");
    std::FILE* f = checked_output_stream(std::fopen(name.c_str(), "w"), name);
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IOLBF, 0);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 12;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    std::fprintf(f, "max LL=1\n");   // 9 bytes: fits
    std::fprintf(f, "max LL=22\n");  // would end at byte 19: taken back
    std::fprintf(f, "x\n");          // would fit, but follows the failure
    std::string first, second;
    try {
        check_writes_so_far();
    } catch (const FatalError& e) {
        first = e.text;
        EXPECT_EQ(e.stream, Stream::Err);
        EXPECT_EQ(e.status, 1);
    }
    try {
        check_writes_so_far();
    } catch (const FatalError& e) {
        second = e.text;
    }
    const std::string at_end = flush_and_close_outputs(&f);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(first, "Error: cannot write output file " + name + ": File too large\n");
    EXPECT_EQ(second, "");
    EXPECT_EQ(at_end, "");
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(test::read_file(name), "max LL=1\n");
}

TEST(CheckedOutput, AWholeRunReportsNothing) {
    test::ScratchDir dir;
    const std::string name = dir.path("out.txt");
    std::FILE* f = checked_output_stream(std::fopen(name.c_str(), "w"), name);
    std::fprintf(f, "a\nb");
    check_writes_so_far();
    EXPECT_EQ(flush_and_close_outputs(&f), "");
    EXPECT_EQ(test::read_file(name), "a\nb");
}

}  // namespace
}  // namespace dfe
