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
    EXPECT_EQ(read_text().substr(0, 9 + 24 + 1), "-4 2 3\n1\n     -5.000000000000e-01\n");

    const char* older = "WARNING: input grid file %s was written by the numerics 1 of --accurate, "
                        "not 3; de novo calcs used\n";
    const char* second = "WARNING: input grid file %s was written by the numerics 2 of --accurate, "
                         "not 3; de novo calcs used\n";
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
        {2, "-4 3 3\n0\n",
         "WARNING: input grid file %s was written with --accurate 3, not --accurate 2; de novo calcs used\n",
         0},
        {3, "-4 3 3\n0\n", "iter = 0, samplesize = 4\n", 0},
        {0, "-4 3 3\n0\n", "samplesizes not comparable: -4 <> 4; de novo calcs used\n", 0},
        {0, nullptr, "samplesizes not comparable: -4 <> 4; de novo calcs used\n", 0},
        {2, "4\n0\n", "WARNING: input grid file %s was not written with --accurate; de novo calcs used\n", 0},
        {2, "-5 2 3\n0\n", "samplesizes not comparable: 5 <> 4; de novo calcs used\n", 0},
        // grids of the first numerics: level 2 wrote -n alone, level 3 -n 3
        {2, "-4\n1\n-0.5\n1\n1\n1\n1\n", older, 0},
        {3, "-4 3\n1\n-0.5\n1\n1\n1\n1\n", older, 0},
        // the second numerics: grids alone where the history is remembered
        {2, "-4 2 2\n1\n-0.5\n1\n1\n1\n1\n", second, 0},
        {3, "-4 3 2\n1\n-0.5\n1\n1\n1\n1\n", second, 0},
        {2, "-4 2 7\n0\n",
         "WARNING: input grid file %s was written by the numerics 7 of --accurate, not 3; de novo "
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
    EXPECT_EQ(read_text().substr(0, 7), "-4 3 3\n");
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

// --check-grid through whole runs. The grid is written by a run of the base
// settings; runs of other settings must warn, name the file and what
// differs, and give the output of a run without a grid. The file's second
// row (gamma = -4) is made 1% larger, so that a run that uses the loaded
// rows shows it: the check recomputes only the row of smallest |gamma|
// (gamma = 0), which a good file passes.
TEST_F(GridFileTest, CheckGridKeepsAGoodFileAndDropsOneWrittenForOtherSettings) {
    const std::string dir = path + ".d";
    std::filesystem::create_directories(dir);
    auto settings = [](const std::string& ne, const std::string& theta, const std::string& tdiv_,
                       const std::string& tau, int input, int output) {
        return "fixed = 1\npoisson = 1\nsamplesize = 4\nNe = " + ne + "\nTHETA = " + theta +
               "\ntdiv = " + tdiv_ + "\nnum_epochs = 2\nTAU = " + tau + " " + tau +
               " 1\nOMEGA = 0.5 0.5 1\ndistrib = 2\nP 0.3 0.3 1\nP -4 -4 1\nread_in_snps = 0\n"
               "run_type = 1\ninput_grids = " + std::to_string(input) + "\noutput_grids = " +
               std::to_string(output) + "\nnum_iters = 1\n";
    };
    std::ofstream(dir + "/neut.sfs") << "10 5 3.3 20\n";
    const std::string grid = dir + "/in.grid", out = dir + "/out.txt";
    auto run = [&](std::vector<std::string> options, const std::string& settings_text,
                   const std::vector<std::string>& files, std::string* said) {
        std::ofstream(dir + "/settings.txt") << settings_text;
        std::vector<std::string> args = {"dfescan"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir + "/settings.txt");
        args.push_back(out);
        args.insert(args.end(), files.begin(), files.end());
        args.push_back(dir + "/neut.sfs");
        reset_state();
        test::Captured captured;
        const int status = run_program(args);
        *said = captured.text;
        // The elapsed time is the only line that may differ between runs.
        said->erase(said->find("Total time was"), said->find(" sec\n", said->find("Total time was")) -
                                                      said->find("Total time was"));
        return status;
    };
    auto read_file = [](const std::string& name) {
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    std::string said;
    ASSERT_EQ(run({}, settings("20", "10", "2", "0.3", 0, 1), {grid}, &said), 0);
    {
        std::ifstream in(grid);
        std::vector<double> v;
        double x;
        while (in >> x) v.push_back(x);
        ASSERT_EQ(v.size(), 2u + 2 * 5);  // n, rows, then the rows of 0 and -4
        ASSERT_EQ(v[2], 0.0);
        ASSERT_EQ(v[7], -4.0);
        std::ofstream g(grid);
        g << "4\n2\n";
        for (std::size_t i = 2; i < v.size(); i++)
            g << format("%24.12e\n", i > 7 ? v[i] * 1.01 : v[i]);
    }

    struct Case {
        const char* what;
        std::string settings;
        const char* differs;  // "" for a good file
    } cases[] = {
        {"good file", settings("20", "10", "2", "0.3", 1, 0), ""},
        {"another THETA", settings("20", "5", "2", "0.3", 1, 0),
         "4 of 4 bins differ: every bin is 2 times this run's, as with another THETA"},
        {"another Ne", settings("21", "10", "2", "0.3", 1, 0),
         "4 of 4 bins differ, as with another Ne or demographic history"},
        {"another history", settings("20", "10", "2", "0.2", 1, 0),
         "4 of 4 bins differ, as with another Ne or demographic history"},
        {"another tdiv", settings("20", "10", "3", "0.3", 1, 0),
         "1 of 4 bins differ: only bin n, as with another tdiv or fixed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string plain, checked, fresh;
        ASSERT_EQ(run({}, c.settings, {grid}, &plain), 0);
        const std::string plain_out = read_file(out);
        ASSERT_EQ(run({"--check-grid"}, c.settings, {grid}, &checked), 0);
        const std::string checked_out = read_file(out);
        std::string no_grid = c.settings;
        no_grid.replace(no_grid.find("input_grids = 1"), 15, "input_grids = 0");
        ASSERT_EQ(run({}, no_grid, {}, &fresh), 0);
        const std::string fresh_out = read_file(out);
        // The loaded rows serve the run without the option (the changed row
        // shows in its output).
        EXPECT_NE(plain_out, fresh_out);
        if (!*c.differs) {
            EXPECT_EQ(checked, plain);
            EXPECT_EQ(checked_out, plain_out);
            continue;
        }
        const std::string warning = "WARNING: input grid file " + grid +
                                    " was not written for this run: at its row of smallest |gamma| "
                                    "(gamma = 0), bin ";
        const std::size_t at = checked.find(warning);
        ASSERT_NE(at, std::string::npos) << checked;
        const std::string line = checked.substr(at, checked.find('\n', at) - at);
        EXPECT_NE(line.find(std::string(c.differs) + "; de novo calcs used"), std::string::npos) << line;
        // Computed afresh: the output of a run without the grid file, and
        // what is said is the plain run's with the warning added.
        EXPECT_EQ(checked_out, fresh_out);
        EXPECT_EQ(checked.substr(0, at) + checked.substr(at + line.size() + 1), plain);
    }
    // A search over the demography computes the spectra of every point
    // afresh, so the loaded rows are not checked (nor used).
    std::ofstream(dir + "/snps.sfs") << "8 4 3 15\n";
    std::string searched = settings("20", "5", "2", "0.3", 1, 0);
    searched.replace(searched.find("TAU = 0.3 0.3 1"), 15, "TAU = 0.2 0.3 1");
    searched.replace(searched.find("read_in_snps = 0"), 16, "read_in_snps = 1");
    ASSERT_EQ(run({"--check-grid"}, searched, {dir + "/snps.sfs", grid}, &said), 0);
    EXPECT_NE(said.find("--check-grid: input grid file " + grid +
                        " not checked: the search over the demography computes its own spectra\n"),
              std::string::npos);
    EXPECT_EQ(said.find("WARNING: input grid file"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dfe
