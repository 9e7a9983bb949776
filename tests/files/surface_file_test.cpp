// The surface file: FILE.partial while the run goes on, FILE at its end,
// and whole rows only when a write fails or the run is stopped.
#include "files/surface_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "files/file_lock.h"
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
// is taken back whole and the run ends with a message on standard error
// naming the .partial file and the reason; the rows before stay there.
TEST(SurfaceFile, AFailedWriteKeepsWholeRowsAndEndsTheRun) {
    test::ScratchDir dir;
    const std::string name = dir.path("s.tsv");
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = kHeader.size() + 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    open_surface_file(name, kHeader);
    write_surface_rows("0\t1.5\n");  // fits
    std::string error;
    Stream stream = Stream::Out;
    try {
        write_surface_rows("0\t2.5\n0\t3.5\n");  // crosses the limit
    } catch (const FatalError& e) {
        error = e.text;
        stream = e.stream;
    }
    abandon_surface_file();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(error, "Error: cannot write surface file " + name + ".partial: File too large\n");
    EXPECT_EQ(stream, Stream::Err);
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"s.tsv.partial"});
    EXPECT_EQ(test::read_file(name + ".partial"), kHeader + "0\t1.5\n");
}

// A second run on the same name is refused while the first holds the file,
// and the first's rows stay as they are.
TEST(SurfaceFile, AFileHeldByAnotherRunIsRefused) {
    test::ScratchDir dir;
    const std::string name = dir.path("s.tsv");
    open_surface_file(name, kHeader);
    write_surface_rows("0\t1.5\n");
    // Another open file description of the same file stands in for another
    // process: the locks belong to descriptions, not processes.
    const int other = ::open((name + ".partial").c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    try {
        lock_or_refuse(other, name + ".partial", "surface file");
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.text, "Error: surface file " + name + ".partial is in use by another run; it is left unchanged\n");
    }
    ::close(other);
    EXPECT_EQ(test::read_file(name + ".partial"), kHeader + "0\t1.5\n");
    finish_surface_file();
    EXPECT_EQ(test::read_file(name), kHeader + "0\t1.5\n");
}

}  // namespace
}  // namespace dfe
