// The surface file: FILE.partial while the run goes on, FILE at its end,
// and whole rows only when a write fails or the run is stopped.
#include "files/surface_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "hardening/scratch.h"

namespace dfe {
namespace {

const std::string kHeader = "resample\tLL\n";

TEST(SurfaceFile, IsPartialUntilTheRunEndsThenRenamed) {
    test::ScratchDir dir;
    const std::string name = dir.path("s.tsv");
    open_surface_file(name, kHeader);
    EXPECT_TRUE(surface_file_open());
    write_surface_rows("0\t1.5\n0\t2.5\n");
    // Each block is in the file as soon as it is written.
    EXPECT_EQ(test::read_file(name + ".partial"), kHeader + "0\t1.5\n0\t2.5\n");
    write_surface_rows("");
    write_surface_rows("0\t3\n");
    std::string said;
    {
        MessageCapture capture(&said);
        finish_surface_file();
    }
    EXPECT_EQ(said, "");
    EXPECT_FALSE(surface_file_open());
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"s.tsv"});
    EXPECT_EQ(test::read_file(name), kHeader + "0\t1.5\n0\t2.5\n0\t3\n");
}

TEST(SurfaceFile, AnUnfinishedRunKeepsThePartialFile) {
    test::ScratchDir dir;
    dir.write("s.tsv.partial", "rows of an earlier run\n");
    open_surface_file(dir.path("s.tsv"), kHeader);  // emptied, not appended to
    write_surface_rows("1\t-4\n");
    trim_surface_file();  // as a signal handler would: nothing to cut
    abandon_surface_file();
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"s.tsv.partial"});
    EXPECT_EQ(test::read_file(dir.path("s.tsv.partial")), kHeader + "1\t-4\n");
}

TEST(SurfaceFile, CannotBeCreated) {
    test::ScratchDir dir;
    try {
        open_surface_file(dir.path("no/such/folder/s.tsv"), kHeader);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "Error: cannot create surface file " + dir.path("no/such/folder/s.tsv") +
                              ".partial\n");
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_FALSE(surface_file_open());
}

// A file size limit stands in for a full disk: the block that does not fit
// is taken back whole, later blocks are not written, and the end of the run
// says so and leaves the rows under the .partial name.
TEST(SurfaceFile, AFailedWriteKeepsWholeRowsAndIsReported) {
    test::ScratchDir dir;
    const std::string name = dir.path("s.tsv");
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = kHeader.size() + 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    open_surface_file(name, kHeader);
    write_surface_rows("0\t1.5\n");           // fits
    write_surface_rows("0\t2.5\n0\t3.5\n");   // crosses the limit
    write_surface_rows("0\t4\n");             // would fit, but follows a gap
    std::string said;
    {
        MessageCapture capture(&said);
        finish_surface_file();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(said, "Warning: could not write surface file " + name +
                        "; its rows up to the failure are in " + name + ".partial\n");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"s.tsv.partial"});
    EXPECT_EQ(test::read_file(name + ".partial"), kHeader + "0\t1.5\n");
}

}  // namespace
}  // namespace dfe
