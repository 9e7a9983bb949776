// The grid writer replaces its file only with a complete grid: it writes a
// temporary file beside it and renames that into place, and on any failure
// leaves the previous file (or none) and no temporary behind. Names that
// cannot be replaced that way (a pipe) are written directly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "files/grid_file.h"
#include "hardening/scratch.h"

namespace dfe::test {
namespace {

// Two cache rows of samplesize 2: the coefficient, then bins 1 and 2.
void two_rows() {
    ModelSettings m;
    m.samplesize = 2;
    set_model(m);
    const double rows[2][3] = {{-1, 1.5, 2}, {-2, 3, 0.25}};
    esfs.ensure_rows(2);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) esfs.row(r)[c] = rows[r][c];
    iter = 2;
}

// "%24.12e" of each value: 13 significant digits, right-aligned in 24.
const char* const kTwoRows =
    "2\n"
    "2\n"
    "     -1.000000000000e+00\n"
    "      1.500000000000e+00\n"
    "      2.000000000000e+00\n"
    "     -2.000000000000e+00\n"
    "      3.000000000000e+00\n"
    "      2.500000000000e-01\n";

TEST(GridWriter, ReplacesTheFileWholeAndLeavesNoTemporary) {
    ScratchDir dir;
    // A longer previous grid: nothing of it may survive.
    dir.write("grid.txt", std::string(5000, '9') + "\n");
    two_rows();
    outgridfilename = dir.path("grid.txt");
    const Outcome o = outcome_of([] { write_grid_file(); });
    EXPECT_EQ(o.said, "");
    EXPECT_EQ(read_file(dir.path("grid.txt")), kTwoRows);
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"grid.txt"});
    reset_state();
}

TEST(GridWriter, FollowsASymbolicLink) {
    ScratchDir dir;
    dir.write("real.txt", "old\n");
    std::filesystem::create_symlink("real.txt", dir.path("link.txt"));
    two_rows();
    outgridfilename = dir.path("link.txt");
    const Outcome o = outcome_of([] { write_grid_file(); });
    EXPECT_EQ(o.said, "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.txt")));
    EXPECT_EQ(read_file(dir.path("real.txt")), kTwoRows);
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"link.txt", "real.txt"}));
    reset_state();
}

TEST(GridWriter, WritesIntoAPipeDirectly) {
    // A pipe cannot be replaced by a renamed file; the grid goes into it.
    ScratchDir dir;
    const std::string fifo = dir.path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    two_rows();
    outgridfilename = fifo;
    const Outcome o = outcome_of([] { write_grid_file(); });
    std::string got(4096, '\0');
    const ssize_t n = read(reader, got.data(), got.size());
    close(reader);
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(o.said, "");
    EXPECT_EQ(got, kTwoRows);
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"pipe"});
    reset_state();
}

// Runs the writer with the size of any file the process writes limited to
// `limit` bytes (a full disk, as far as the writer can tell).
Outcome write_with_file_size_limit(rlim_t limit) {
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = limit;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const Outcome o = outcome_of([] { write_grid_file(); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return o;
}

TEST(GridWriter, FailuresKeepThePreviousFile) {
    ScratchDir dir;
    dir.write("grid.txt", "previous grid\n");
    std::filesystem::create_directory(dir.path("folder"));
    two_rows();
    // A file that cannot be opened is a warning; a write that fails once it
    // is open ends the run.
    struct Case {
        std::string name;
        bool full_disk;
        const char* warning;  // with %s for the name
        const char* fatal;    // with %s for the name
    };
    const Case cases[] = {
        {dir.path("missing/grid.txt"), false,
         "Warning: could not open outgrid file %s; values not saved.\n", ""},
        {dir.path("folder"), false, "Warning: could not open outgrid file %s; values not saved.\n",
         ""},
        {dir.path("grid.txt"), true, "", "Error: cannot write outgrid file %s: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outgridfilename = c.name;
        const Outcome o = c.full_disk ? write_with_file_size_limit(40)
                                      : outcome_of([] { write_grid_file(); });
        EXPECT_EQ(o.said, format(c.warning, c.name.c_str()));
        EXPECT_EQ(o.fatal, format(c.fatal, c.name.c_str()));
        EXPECT_EQ(read_file(dir.path("grid.txt")), "previous grid\n");
        EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder")));
        EXPECT_EQ(dir.listing(), (std::vector<std::string>{"folder", "grid.txt"}));
    }
    reset_state();
}

}  // namespace
}  // namespace dfe::test
