// --replicates FILE on whole runs: a bootstrap over the spectra of a file is
// the fits of run type 1 on each of them, resample by resample (records and
// surface rows), with the table worked from those fits; the refusals of a
// file that does not fit the settings.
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

namespace dfe {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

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
    void settings(const std::string& file, int run_type, int iters, int poisson) {
        std::ofstream(dir / file) << "fixed = 1\npoisson = " << poisson
                                  << "\nsamplesize = 4\nNe = 20\nTHETA = 50\ntdiv = 2\n"
                                     "num_epochs = 2\nTAU = 0.05 0.4 1\nOMEGA = 0.3 1 1\n"
                                     "distrib = 1\nP -8 0 8\nread_in_snps = 1\nrun_type = "
                                  << run_type << "\ninput_grids = 0\noutput_grids = 0\nnum_iters = " << iters
                                  << "\n";
    }

    // dfescan OPTIONS SETTINGS out SNPS neut.sfs; the status and what it said.
    int run(const std::string& options, const std::string& settings_file, const std::string& out,
            const std::string& snps, std::string* said = nullptr) {
        const std::string cmd = "cd " + dir.string() + " && " + DFESCAN_BINARY + " " + options + " " +
                                settings_file + " " + out + " " + snps + " neut.sfs >said.txt 2>/dev/null";
        const int raw = std::system(cmd.c_str());
        if (said) *said = slurp(dir / "said.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    fs::path dir;
};

// Three spectra as a file of replicates (with a comment line, as dfescan-sfs
// writes one) and as three SNP files.
const char* const kSpectra[] = {"30 12 7 50", "10 2 1 5", "80 40 30 150"};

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
        const auto boot = lines_of(slurp(dir / "out.txt"));
        // The surface: the header, then the rows of each resample, which are
        // those of its fit with the resample's number in the first column.
        std::vector<std::string> surface;

        // The output of run type 1 is the header, one record and "max LL";
        // a bootstrap writes the header once, the records without "max LL",
        // then the table.
        std::vector<std::string> expected;
        std::vector<double> estimates;
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(run("--surface one.tsv", "one.txt", "one.out", "snp" + std::to_string(i)), 0);
            auto rows = lines_of(slurp(dir / "one.tsv"));
            ASSERT_GE(rows.size(), 2u);
            if (i == 0) surface.push_back(rows[0]);
            for (std::size_t k = 1; k < rows.size(); k++) {
                ASSERT_EQ(rows[k].rfind("0\t", 0), 0u) << rows[k];
                surface.push_back(std::to_string(i + 1) + rows[k].substr(1));
            }
            auto one = lines_of(slurp(dir / "one.out"));
            ASSERT_GE(one.size(), 3u);
            ASSERT_EQ(one.back().rfind("max LL=", 0), 0u);
            one.pop_back();
            if (i == 0) expected.push_back(one[0]);
            for (std::size_t k = 1; k < one.size(); k++) {
                expected.push_back(one[k]);
                double omega, tau, p;
                if (std::sscanf(one[k].c_str(), "%lf %lf %le", &omega, &tau, &p) == 3 &&
                    one[k].find('=') == std::string::npos)
                    estimates.push_back(p);
            }
        }
        ASSERT_EQ(estimates.size(), 3u);
        // N = 3: lo averages ranks floor and ceil of 0.075 (0 and 1), hi
        // those of 2.925 less one (1 and 2).
        std::sort(estimates.begin(), estimates.end());
        const double mean = estimates[0] / 3 + estimates[1] / 3 + estimates[2] / 3;
        double ss = 0;
        for (double x : estimates) ss += (x - mean) * (x - mean);
        char row[200];
        std::snprintf(row, sizeof row, "0\t%6.3f\t%6.3f\t(%6.3f, %6.3f)\t[%6.3f, %6.3f]", mean,
                      std::sqrt(ss / 2), 0.5 * estimates[0] + 0.5 * estimates[1],
                      0.5 * estimates[1] + 0.5 * estimates[2], estimates[0], estimates[2]);
        expected.push_back("");
        expected.push_back("PARAM\t\t95% C.I.\t\t[min, max]");
        expected.push_back(row);
        EXPECT_EQ(boot, expected);
        EXPECT_EQ(lines_of(slurp(dir / "boot.tsv")), surface);
        // The fixture is only a test if the resamples' fits differ.
        EXPECT_NE(estimates.front(), estimates.back());
    }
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
