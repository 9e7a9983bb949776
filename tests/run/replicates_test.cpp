// --replicates on whole runs: a bootstrap over the spectra of a file (with
// --neutral-data, over the pairs of lines of two files) is the fits of run
// type 1 on each of them, resample by resample (records and surface rows),
// with the table worked from those fits (with --refine, from the refined
// fits); the refusals of a file that does not fit the settings.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/whole_run.h"

namespace dfe {
namespace {

namespace fs = std::filesystem;

using test::lines_of;
using test::slurp;

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class Replicates : public testing::Test {
protected:
    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "dfescan-replicates-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        std::ofstream(dir / "neut.sfs") << "60 30 20 100\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // A two-epoch search over a 2 x 2 demographic grid and a point mass on
    // nine grid values: small, yet the best point moves with the data.
    void settings(const std::string& file, int run_type, int iters, int poisson,
                  const char* demography = "TAU = 0.05 0.4 1\nOMEGA = 0.3 1 1\n") {
        std::ofstream(dir / file) << "fixed = 1\npoisson = " << poisson
                                  << "\nsamplesize = 4\nNe = 20\nTHETA = 50\ntdiv = 2\n"
                                     "num_epochs = 2\n"
                                  << demography << "distrib = 1\nP -8 0 8\nread_in_snps = 1\nrun_type = "
                                  << run_type << "\ninput_grids = 0\noutput_grids = 0\nnum_iters = " << iters
                                  << "\n";
    }

    // dfescan OPTIONS SETTINGS out SNPS NEUTRAL; the status and what it said.
    int run(const std::string& options, const std::string& settings_file, const std::string& out,
            const std::string& snps, std::string* said = nullptr, const std::string& neutral = "neut.sfs") {
        const std::string cmd = "cd " + dir.string() + " && " + DFESCAN_BINARY + " " + options + " " +
                                settings_file + " " + out + " " + snps + " " + neutral +
                                " >said.txt 2>/dev/null";
        const int raw = std::system(cmd.c_str());
        if (said) *said = slurp(dir / "said.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    void expect_fits(const std::string& one, const std::vector<std::string>& neutral,
                     const std::string& options_line, bool refined = false);

    fs::path dir;
};

// Three spectra as a file of replicates (with a comment line, as dfescan-sfs
// writes one) and as three SNP files; three neutral spectra likewise.
const char* const kSpectra[] = {"30 12 7 50", "10 2 1 5", "80 40 30 150"};
const char* const kNeutral[] = {"60 30 20 100", "25 20 6 40", "90 31 22 170"};

// The bootstrap table's line of one parameter over N = 3 estimates: lo
// averages the ranks floor and ceil of 0.075 (0 and 1), hi those of 2.925
// less one (1 and 2).
std::string table_row(int c, std::vector<double> x) {
    std::sort(x.begin(), x.end());
    const double mean = x[0] / 3 + x[1] / 3 + x[2] / 3;
    double ss = 0;
    for (double v : x) ss += (v - mean) * (v - mean);
    char row[200];
    std::snprintf(row, sizeof row, "%d\t%6.3f\t%6.3f\t(%6.3f, %6.3f)\t[%6.3f, %6.3f]", c, mean,
                  std::sqrt(ss / 2), 0.5 * x[0] + 0.5 * x[1], 0.5 * x[1] + 0.5 * x[2], x[0], x[2]);
    return row;
}

// The fits of run type 1 (options `one`) on snp0..2 with the neutral files
// `neutral[i]`, put together as a bootstrap writes them: the header once
// (and the options record, `options_line`, when there is one), each fit's
// records without "max LL", then the table; and the surface rows with the
// resample's number in the first column. Compared with the bootstrap's own
// output (out.txt, boot.tsv). With `refined` (--refine) a resample's refined
// block is that of run type 1 without its profile intervals, and the table
// is worked from the refined fits.
void Replicates::expect_fits(const std::string& one, const std::vector<std::string>& neutral,
                             const std::string& options_line, bool refined) {
    std::vector<std::string> expected, surface;
    std::vector<double> estimates;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(run("--surface one.tsv " + one, "one.txt", "one.out", "snp" + std::to_string(i),
                      nullptr, neutral[static_cast<std::size_t>(i)]),
                  0);
        auto rows = lines_of(slurp(dir / "one.tsv"));
        ASSERT_GE(rows.size(), 2u);
        if (i == 0) surface.push_back(rows[0]);
        for (std::size_t k = 1; k < rows.size(); k++) {
            ASSERT_EQ(rows[k].rfind("0\t", 0), 0u) << rows[k];
            surface.push_back(std::to_string(i + 1) + rows[k].substr(1));
        }
        const auto lines = lines_of(slurp(dir / "one.out"));
        ASSERT_GE(lines.size(), 3u);
        std::size_t k = 1;
        if (i == 0) expected.push_back(lines[0]);
        if (!options_line.empty()) {
            ASSERT_EQ(lines[1].rfind("options = ", 0), 0u);
            if (i == 0) expected.push_back(options_line);
            k = 2;
        }
        int max_ll = 0;
        for (; k < lines.size(); k++) {
            if (lines[k].rfind("max LL=", 0) == 0) {
                max_ll++;
                continue;
            }
            if (lines[k].rfind("refined interval ", 0) == 0) continue;
            expected.push_back(lines[k]);
            double omega, tau, p;
            if (!refined && std::sscanf(lines[k].c_str(), "%lf %lf %le", &omega, &tau, &p) == 3 &&
                lines[k].find('=') == std::string::npos)
                estimates.push_back(p);
            if (refined && std::sscanf(lines[k].c_str(), "refined fit = %lf %lf %le", &omega, &tau, &p) == 3)
                estimates.push_back(p);
        }
        EXPECT_EQ(max_ll, 1);
    }
    ASSERT_EQ(estimates.size(), 3u);
    expected.push_back("");
    expected.push_back(refined ? "PARAM\t\t95% C.I.\t\t[min, max]\trefined" : "PARAM\t\t95% C.I.\t\t[min, max]");
    expected.push_back(table_row(0, estimates));
    EXPECT_EQ(lines_of(slurp(dir / "out.txt")), expected);
    EXPECT_EQ(lines_of(slurp(dir / "boot.tsv")), surface);
    // The fixture is only a test if the resamples' fits differ.
    EXPECT_NE(*std::min_element(estimates.begin(), estimates.end()),
              *std::max_element(estimates.begin(), estimates.end()));
}

TEST_F(Replicates, EachResampleIsTheFitOfItsSpectrum) {
    {
        std::ofstream f(dir / "boot.sfs");
        f << "# block bootstrap: seed 1, 3 replicates\n";
        for (const char* s : kSpectra) f << s << "\n";
    }
    for (int i = 0; i < 3; i++) std::ofstream(dir / ("snp" + std::to_string(i))) << kSpectra[i] << "\n";
    for (const int poisson : {1, 0}) {
        SCOPED_TRACE(poisson ? "Poisson likelihood" : "multinomial likelihood");
        settings("boot.txt", 3, 3, poisson);
        settings("one.txt", 1, 1, poisson);
        ASSERT_EQ(run("--surface boot.tsv --replicates boot.sfs", "boot.txt", "out.txt", "snp0"), 0);
        expect_fits("", {"neut.sfs", "neut.sfs", "neut.sfs"}, "");
    }
}

// With --refine each resample is refined as run type 1 refines the fit of
// its spectrum: over the demography (the best grid point's) and at a fixed
// demography, where one spectrum cache serves every resample.
TEST_F(Replicates, EachRefinedResampleIsTheRefinedFitOfItsSpectrum) {
    {
        std::ofstream f(dir / "boot.sfs");
        for (const char* s : kSpectra) f << s << "\n";
    }
    for (int i = 0; i < 3; i++) std::ofstream(dir / ("snp" + std::to_string(i))) << kSpectra[i] << "\n";
    for (const char* demography : {"TAU = 0.05 0.4 1\nOMEGA = 0.3 1 1\n", "TAU = 0.4 0.4 1\nOMEGA = 0.3 0.3 1\n"}) {
        SCOPED_TRACE(demography);
        settings("boot.txt", 3, 3, 1, demography);
        settings("one.txt", 1, 1, 1, demography);
        ASSERT_EQ(run("--surface boot.tsv --refine --replicates boot.sfs", "boot.txt", "out.txt", "snp0"), 0);
        expect_fits("--refine", {"neut.sfs", "neut.sfs", "neut.sfs"},
                    "options = --surface boot.tsv --replicates boot.sfs --refine 400", true);
    }
}

// With --neutral-data both spectra of a resample come from the files, line i
// of each: the fit of that pair.
TEST_F(Replicates, TwoSpectraResamplesAreTheFitsOfTheirPairs) {
    {
        std::ofstream s(dir / "sel.boot"), n(dir / "neu.boot");
        for (int i = 0; i < 3; i++) {
            s << kSpectra[i] << "\n";
            n << kNeutral[i] << "\n";
            std::ofstream(dir / ("snp" + std::to_string(i))) << kSpectra[i] << "\n";
            std::ofstream(dir / ("neut" + std::to_string(i))) << kNeutral[i] << "\n";
        }
    }
    for (const int poisson : {1, 0}) {
        SCOPED_TRACE(poisson ? "Poisson likelihood" : "multinomial likelihood");
        settings("boot.txt", 3, 3, poisson);
        settings("one.txt", 1, 1, poisson);
        ASSERT_EQ(run("--surface boot.tsv --neutral-data 1000 2000 --replicates sel.boot neu.boot", "boot.txt",
                      "out.txt", "snp0"),
                  0);
        expect_fits("--neutral-data 1000 2000", {"neut0", "neut1", "neut2"},
                    "options = --surface boot.tsv --neutral-data 1000 2000 --replicates sel.boot neu.boot");
    }
    // The neutral file is held to the same rules as the selected one.
    std::ofstream(dir / "neu.boot") << kNeutral[0] << "\n" << kNeutral[1] << "\n";
    std::string said;
    EXPECT_EQ(run("--neutral-data 1000 2000 --replicates sel.boot neu.boot", "boot.txt", "out2.txt", "snp0", &said), 1);
    EXPECT_TRUE(ends_with(said, "Error: num_iters = 3, but the replicate file neu.boot holds 2 spectra\n")) << said;
}

TEST_F(Replicates, ExtraLinesAreLeftUnused) {
    std::ofstream(dir / "boot.sfs") << kSpectra[0] << "\n\n" << kSpectra[1] << "\n" << kSpectra[2] << "\n";
    std::ofstream(dir / "two.sfs") << kSpectra[0] << "\n" << kSpectra[1] << "\n";
    settings("two.txt", 3, 2, 1);
    ASSERT_EQ(run("--replicates two.sfs", "two.txt", "a.txt", "snp"), 1);  // no file snp: refused
    std::ofstream(dir / "snp") << kSpectra[2] << "\n";
    ASSERT_EQ(run("--replicates two.sfs", "two.txt", "a.txt", "snp"), 0);
    ASSERT_EQ(run("--replicates boot.sfs", "two.txt", "b.txt", "snp"), 0);
    EXPECT_EQ(slurp(dir / "a.txt"), slurp(dir / "b.txt"));
}

TEST_F(Replicates, Refusals) {
    std::ofstream(dir / "snp") << kSpectra[0] << "\n";
    struct Case {
        const char* what;
        std::string file;  // the replicate file's text
        int run_type, iters;
        std::string said;  // the end of what the run says
    };
    const Case cases[] = {
        {"too few lines", "# seed 1\n30 12 7 50\n22 15 9 38\n", 3, 3,
         "Error: num_iters = 3, but the replicate file boot.sfs holds 2 spectra\n"},
        {"a line of another sample size", "30 12 7 50\n22 15 9 38 4\n", 3, 2,
         "Error: line 2 of the replicate file boot.sfs holds 5 numbers; samplesize = 4 needs 4\n"},
        {"a short line", "30 12 7\n", 3, 1,
         "Error: line 1 of the replicate file boot.sfs holds 3 numbers; samplesize = 4 needs 4\n"},
        {"a negative count", "30 -12 7 50\n", 3, 1,
         "Error: line 1 of the replicate file boot.sfs: '-12' is not a finite number of 0 or more\n"},
        {"not a number", "30 12 7 nan\n", 3, 1,
         "Error: line 1 of the replicate file boot.sfs: 'nan' is not a finite number of 0 or more\n"},
        {"no SNPs", "0 0 0 0\n", 3, 1,
         "Error: line 1 of the replicate file boot.sfs holds no SNPs in the bins the likelihood uses\n"},
        {"not a bootstrap", "30 12 7 50\n", 1, 1,
         "Error: --replicates gives the resamples of a bootstrap; it needs run_type = 3, not 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "boot.sfs") << c.file;
        settings("s.txt", c.run_type, c.iters, 1);
        std::string said;
        EXPECT_EQ(run("--replicates boot.sfs", "s.txt", "out.txt", "snp", &said), 1);
        EXPECT_TRUE(ends_with(said, c.said)) << said;
        EXPECT_EQ(slurp(dir / "out.txt"), "");
    }
    std::string said;
    settings("s.txt", 3, 1, 1);
    EXPECT_EQ(run("--replicates missing.sfs", "s.txt", "out.txt", "snp", &said), 1);
    EXPECT_TRUE(ends_with(said, "Error opening replicate file: missing.sfs\n")) << said;
    // Named like the output file, the replicates would be emptied when the
    // results are written: refused before anything is written.
    std::ofstream(dir / "out.txt") << kSpectra[0] << "\n";
    EXPECT_EQ(run("--replicates out.txt", "s.txt", "out.txt", "snp", &said), 1);
    EXPECT_TRUE(ends_with(said, "Error: the replicate file out.txt of --replicates is the output file; give it "
                                "a name of its own\n"))
        << said;
    EXPECT_EQ(slurp(dir / "out.txt"), std::string(kSpectra[0]) + "\n");
}

}  // namespace
}  // namespace dfe
