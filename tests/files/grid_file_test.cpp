#include "files/grid_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "likelihood/likelihood.h"
#include "run/driver.h"
#include "numeric/errors.h"
#include "run/reset_state.h"
#include "state/state.h"
#include "spectrum/cache.h"
#include "support/model.h"

namespace dfe {
namespace {

class GridFileTest : public testing::Test {
protected:
    void SetUp() override {
        test::ModelSettings m;
        m.samplesize = 4;
        set_model(m);
        std::string name = (std::filesystem::temp_directory_path() / "dfescan-grid-XXXXXX").string();
        const int fd = mkstemp(name.data());
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
    }
    void TearDown() override {
        std::remove(path.c_str());
        reset_state();
    }
    void write_text(const std::string& text) { std::ofstream(path) << text; }
    std::string read_text() {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
};

// A grid written with --accurate holds -n for its sample size, then its level
// and the version of its numerics: a default run refuses it with its usual
// warning, a run with --accurate refuses a default grid, a grid of the other
// level and one of earlier numerics (no version: the first), so no row is
// loaded into a run that would compute it otherwise.
TEST_F(GridFileTest, AccurateAndDefaultGridsAreKeptApart) {
    distrib = 1;
    currj = 1;
    accurate_level = 2;
    expectedsfs1(-0.5);
    ASSERT_EQ(iter, 1);
    const std::vector<double> row(esfs.row(0), esfs.row(0) + 5);
    outgridfilename = path;
    write_grid_file();
    EXPECT_EQ(read_text().substr(0, 9 + 24 + 1), "-4 2 2\n1\n     -5.000000000000e-01\n");

    const char* older = "WARNING: input grid file %s was written by the numerics 1 of --accurate, "
                        "not 2; de novo calcs used\n";
    struct Case {
        int level;          // of the reading run
        const char* file;   // nullptr: the grid just written
        const char* said;   // first line said
        int rows;
    } cases[] = {
        {2, nullptr, "iter = 1, samplesize = 4\n", 1},
        {3, nullptr,
         "WARNING: input grid file %s was written with --accurate 2, not --accurate 3; de novo calcs used\n",
         0},
        {2, "-4 3 2\n0\n",
         "WARNING: input grid file %s was written with --accurate 3, not --accurate 2; de novo calcs used\n",
         0},
        {3, "-4 3 2\n0\n", "iter = 0, samplesize = 4\n", 0},
        {0, "-4 3 2\n0\n", "samplesizes not comparable: -4 <> 4; de novo calcs used\n", 0},
        {0, nullptr, "samplesizes not comparable: -4 <> 4; de novo calcs used\n", 0},
        {2, "4\n0\n", "WARNING: input grid file %s was not written with --accurate; de novo calcs used\n", 0},
        {2, "-5 2 2\n0\n", "samplesizes not comparable: 5 <> 4; de novo calcs used\n", 0},
        // grids of the first numerics: level 2 wrote -n alone, level 3 -n 3
        {2, "-4\n1\n-0.5\n1\n1\n1\n1\n", older, 0},
        {3, "-4 3\n1\n-0.5\n1\n1\n1\n1\n", older, 0},
        {2, "-4 2 7\n0\n",
         "WARNING: input grid file %s was written by the numerics 7 of --accurate, not 2; de novo "
         "calcs used\n",
         0},
    };
    const std::string accurate_text = read_text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        write_text(c.file ? c.file : accurate_text);
        test::ModelSettings m;
        m.samplesize = 4;
        set_model(m);
        accurate_level = c.level;
        test::Captured out;
        read_ingrid_file(path);
        EXPECT_EQ(out.text.substr(0, out.text.find('\n') + 1), format(c.said, path.c_str()));
        ASSERT_EQ(iter, c.rows);
        for (int k = 0; k < 5 && c.rows; k++)
            EXPECT_NEAR(esfs.row(0)[k], row[k], 1e-12 * std::fabs(row[k])) << "column " << k;
    }
    // The level of three grids follows the sample size.
    accurate_level = 3;
    outgridfilename = path;
    write_grid_file();
    EXPECT_EQ(read_text().substr(0, 7), "-4 3 2\n");
}

// Rows computed in one run, written and read by the next: the same rows to
// 13 significant digits, the first row echoed, and an evaluation at a loaded
// coefficient computes nothing new.
TEST_F(GridFileTest, WrittenRowsComeBackAndAreUsed) {
    distrib = 1;
    currj = 1;
    const double gammas[] = {-0.5, -12.25, 3.0};
    for (double g : gammas) expectedsfs1(g);
    ASSERT_EQ(iter, 3);
    std::vector<double> rows;
    for (int r = 0; r < 3; r++) rows.insert(rows.end(), esfs.row(r), esfs.row(r) + 5);

    outgridfilename = path;
    write_grid_file();
    const std::string text = read_text();
    // sample size, row count, then one %24.12e value per line
    EXPECT_EQ(text.substr(0, 4 + 24 + 1), "4\n3\n     -5.000000000000e-01\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 * 5);

    test::ModelSettings m;
    m.samplesize = 4;
    set_model(m);
    test::Captured out;
    read_ingrid_file(path);
    ASSERT_EQ(iter, 3);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c <= 4; c++) {
            const double want = rows[static_cast<std::size_t>(r * 5 + c)];
            EXPECT_NEAR(esfs.row(r)[c], want, 5e-13 * std::fabs(want)) << r << "," << c;
        }
    std::string echo = "iter = 3, samplesize = 4\n";
    for (int c = 0; c <= 4; c++) echo += format("esfs[0][%i]=%f\n", c, esfs.row(0)[c]);
    EXPECT_EQ(out.text, echo);

    distrib = 1;
    num_dims = 1;
    param[0] = -12.25;
    LL(0);
    EXPECT_EQ(iter, 3);
    for (int k = 1; k <= 4; k++) EXPECT_EQ(sfs[k], esfs.row(1)[k]);
}

// Reader cases: {file text, what it says, rows loaded}. The reader takes a
// stream of numbers, so line breaks are optional and integers may carry base
// prefixes.
TEST_F(GridFileTest, ReaderCases) {
    struct Case {
        const char* name;
        const char* text;
        const char* says;
        int iter;
    } cases[] = {
        {"no rows", "4\n0\n", "iter = 0, samplesize = 4\n", 0},
        {"other sample size", "20\n1\n0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n",
         "samplesizes not comparable: 20 <> 4; de novo calcs used\n", 0},
        {"one line, hex count", "4 0x1 -2 1.5 2.5 3.5 4.5",
         "iter = 1, samplesize = 4\nesfs[0][0]=-2.000000\nesfs[0][1]=1.500000\n"
         "esfs[0][2]=2.500000\nesfs[0][3]=3.500000\nesfs[0][4]=4.500000\n",
         1},
        {"octal sample size", "04\n0\n", "iter = 0, samplesize = 4\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iter = 0;
        write_text(c.text);
        test::Captured out;
        read_ingrid_file(path);
        EXPECT_EQ(out.text, c.says);
        EXPECT_EQ(iter, c.iter);
    }
}

TEST_F(GridFileTest, UnopenableFilesWarnAndTheRunGoesOn) {
    test::Captured out;
    iter = 2;
    read_ingrid_file(path + ".missing");
    EXPECT_EQ(iter, 0);
    outgridfilename = path + ".d/none/grid";
    write_grid_file();
    EXPECT_EQ(out.text, "WARNING: Can't open input grid file " + path +
                            ".missing; de novo calcs will be used...\n"
                            "Warning: could not open outgrid file " +
                            path + ".d/none/grid; values not saved.\n");
}

// A sample size mismatch in a whole run: every spectrum is computed afresh,
// so the run's own grid holds only its new rows.
TEST_F(GridFileTest, MismatchedGridIsIgnoredByTheRun) {
    const std::string dir = path + ".d";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/settings.txt") << "fixed = 1\npoisson = 1\nsamplesize = 3\nNe = 50\n"
                                            "THETA = 10\ntdiv = 2\nnum_epochs = 1\ndistrib = 1\n"
                                            "P -1 -1 1\nread_in_snps = 0\nrun_type = 1\n"
                                            "input_grids = 1\noutput_grids = 1\nnum_iters = 1\n";
    std::ofstream(dir + "/in.grid") << "2\n1\n-1\n5\n6\n";
    std::ofstream(dir + "/neut.sfs") << "10 5 3.3\n";
    reset_state();
    std::string said;
    int status;
    {
        test::Captured out;
        status = run_program({"dfescan", dir + "/settings.txt", dir + "/out.txt", dir + "/in.grid",
                              dir + "/out.grid", dir + "/neut.sfs"});
        said = out.text;
    }
    EXPECT_EQ(status, 0);
    EXPECT_NE(said.find("samplesizes not comparable: 2 <> 3; de novo calcs used\n"),
              std::string::npos);
    std::ifstream grid(dir + "/out.grid");
    int n = 0, rows = 0;
    double g = 0, e1 = 0;
    grid >> n >> rows >> g >> e1;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(g, -1.0);
    EXPECT_GT(e1, 0.0);
    EXPECT_NE(e1, 5.0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dfe
