// --misid on whole runs of the program: a share of 0 on the grid leaves the
// likelihood of the run without the option bit for bit, the expected-spectrum
// report is mixed at LO, the bootstrap table gains the share's row, and the
// refusals and warnings.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/whole_run.h"

namespace {

namespace fs = std::filesystem;

using dfe::test::lines_of;
using dfe::test::slurp;

// Everything but the elapsed time.
std::string timeless(const std::string& s) { return s.substr(0, s.find("Total time was")); }

// Removes every occurrence of `what` from `s`.
std::string without(std::string s, const std::string& what) {
    for (std::size_t at; (at = s.find(what)) != std::string::npos;) s.erase(at, what.size());
    return s;
}

struct RunResult {
    int status = -1;
    std::string said, out, surface;
};

// Runs dfescan OPTIONS settings.txt out.txt [snp.txt] neut.txt in a folder of
// its own holding the given settings and spectra; --surface writes surf.tsv.
RunResult run(const std::string& options, const std::string& settings, const std::string& snp,
              const std::string& neut) {
    std::string name = (fs::temp_directory_path() / "dfescan-misid-XXXXXX").string();
    const fs::path dir = mkdtemp(name.data());
    std::ofstream(dir / "settings.txt") << settings;
    std::ofstream(dir / "neut.txt") << neut;
    std::string files = "settings.txt out.txt";
    if (!snp.empty()) {
        std::ofstream(dir / "snp.txt") << snp;
        files += " snp.txt";
    }
    const std::string cmd = "cd " + dir.string() + " && " + DFESCAN_BINARY + " --threads 1 " + options +
                            " " + files + " neut.txt >stdout.txt 2>/dev/null";
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.said = slurp(dir / "stdout.txt");
    r.out = slurp(dir / "out.txt");
    r.surface = slurp(dir / "surf.tsv");
    fs::remove_all(dir);
    return r;
}

// Six chromosomes, a two-epoch history searched over three sizes, a normal
// distribution of coefficients integrated over one piece, the multinomial
// likelihood without bin n.
std::string settings(int fixed = 0, int run_type = 1, int read_in_snps = 1, int iters = 1,
                     const std::string& distribution = "distrib = 4\nP -10 -2 2\nP 3 3 1\nI 1 -30 10\n") {
    std::ostringstream s;
    s << "fixed = " << fixed << "\npoisson = 0\nsamplesize = 6\nNe = 20\nTHETA = 50\ntdiv = 4\n"
      << "num_epochs = 2\nTAU = 0.05 0.05 1\nOMEGA = 0.5 1.5 2\n"
      << distribution << "read_in_snps = " << read_in_snps << "\nrun_type = " << run_type
      << "\ninput_grids = 0\noutput_grids = 0\nnum_iters = " << iters << "\n";
    return s.str();
}
const char* const kSnp = "30\n14\n9\n7\n8\n120\n";
const char* const kNeut = "50\n25\n16.666667\n12.5\n10\n300\n";

// The LL field of each surface row and the misid field (column 11 of 12).
struct SurfaceRow {
    std::string misid, ll, rest;  // rest: the row without its misid field
};
std::vector<SurfaceRow> surface_rows(const std::string& text) {
    std::vector<SurfaceRow> rows;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t i = 1; i < lines.size(); i++) {
        std::vector<std::string> f;
        std::istringstream in(lines[i]);
        for (std::string w; std::getline(in, w, '\t');) f.push_back(w);
        SurfaceRow r;
        r.ll = f.back();
        if (f.size() == 12) {
            r.misid = f[10];
            f.erase(f.begin() + 10);
        }
        for (std::size_t k = 0; k < f.size(); k++) r.rest += (k ? "\t" : "") + f[k];
        rows.push_back(r);
    }
    return rows;
}

// A share of 0 is not a mixing: with the single value 0 the run says and
// writes what it does without the option, apart from the share's own fields;
// on a searched grid of shares the rows at 0 carry the same LL.
TEST(MisidRun, ZeroShareIsTheRunWithoutTheOption) {
    const RunResult plain = run("--surface surf.tsv", settings(), kSnp, kNeut);
    const RunResult zero = run("--misid 0 0 0 --surface surf.tsv", settings(), kSnp, kNeut);
    const RunResult grid = run("--misid 0 0.1 2 --surface surf.tsv", settings(), kSnp, kNeut);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(zero.status, 0);
    ASSERT_EQ(grid.status, 0);

    EXPECT_EQ(timeless(without(zero.said, "\tmisid=\t0.000000")), timeless(plain.said));
    // Line 2 is the options record; the fit line carries the share last.
    std::vector<std::string> out = lines_of(zero.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[1], "options = --surface surf.tsv --misid 0 0 0");
    out.erase(out.begin() + 1);
    std::string rest;
    const std::string share = "0.000000e+00\t";
    for (auto l : out) {
        // The fit line (the one line without '=') ends with the share.
        if (l.find('=') == std::string::npos) {
            EXPECT_EQ(l.substr(l.size() - share.size()), share);
            l.erase(l.size() - share.size());
        }
        rest += l + "\n";
    }
    EXPECT_EQ(rest, plain.out);
    EXPECT_EQ(lines_of(zero.surface)[0],
              "resample\tphase\tOMEGA\tTAU\tOMEGA_B\tTAU_B\tOMEGA_B2\tTAU_B2\tp0\tp1\tmisid\tLL");
    const std::vector<SurfaceRow> p = surface_rows(plain.surface), z = surface_rows(zero.surface),
                                  g = surface_rows(grid.surface);
    ASSERT_EQ(z.size(), p.size());
    for (std::size_t i = 0; i < p.size(); i++) EXPECT_EQ(z[i].rest, p[i].rest);
    ASSERT_EQ(g.size(), 3 * p.size());
    for (std::size_t i = 0; i < p.size(); i++) {
        EXPECT_EQ(g[3 * i].misid, "0");
        EXPECT_EQ(g[3 * i].rest, p[i].rest);
    }
}

std::vector<double> expected_report(const std::string& out) {
    std::vector<double> e(7, NAN);
    for (const auto& l : lines_of(out)) {
        int j;
        double v;
        if (std::sscanf(l.c_str(), "expected sfs[%d]=%lf", &j, &v) == 2 && j >= 1 && j <= 6) e[j] = v;
    }
    return e;
}

// Without an SNP file the expected spectrum is reported mixed at LO:
// E'_j = 0.9 E_j + 0.1 E_{6-j} for j = 1..5, bin 6 as it was.
TEST(MisidRun, ExpectedSpectrumReportIsMixedAtTheLowerEnd) {
    const std::vector<double> e = expected_report(run("", settings(0, 1, 0), "", kNeut).out);
    const RunResult mixed = run("--misid 0.1 0.3 2", settings(0, 1, 0), "", kNeut);
    ASSERT_EQ(mixed.status, 0);
    const std::vector<double> m = expected_report(mixed.out);
    for (int j = 1; j <= 5; j++) {
        SCOPED_TRACE(j);
        // Both sides carry the 6 decimals of the records.
        EXPECT_NEAR(m[j], 0.9 * e[j] + 0.1 * e[6 - j], 2e-6);
    }
    EXPECT_EQ(m[6], e[6]);
}

// Run type 3: every resample's fit line ends with its share, and the table
// summarises them at index d (here 2) with its own rule: mean and range.
TEST(MisidRun, BootstrapTableHasTheShareAtIndexD) {
    const RunResult r = run("--misid 0 0.2 4", settings(0, 3, 1, 4), kSnp, kNeut);
    ASSERT_EQ(r.status, 0);
    std::vector<double> shares;
    bool row = false;
    for (const auto& l : lines_of(r.out)) {
        double v[5];
        if (l.find('=') == std::string::npos &&
            std::sscanf(l.c_str(), "%lf %lf %le %le %le", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5)
            shares.push_back(v[4]);
        int index;
        double mean, sd, lo, hi, min, max;
        if (std::sscanf(l.c_str(), "%d %lf %lf (%lf, %lf) [%lf, %lf]", &index, &mean, &sd, &lo, &hi, &min,
                        &max) == 7 &&
            index == 2) {
            row = true;
            ASSERT_EQ(shares.size(), 4u);
            double sum = 0, least = 1, most = 0;
            for (double s : shares) {
                sum += s;
                least = std::fmin(least, s);
                most = std::fmax(most, s);
            }
            EXPECT_NEAR(mean, sum / 4, 5e-4);
            EXPECT_NEAR(min, least, 5e-4);
            EXPECT_NEAR(max, most, 5e-4);
        }
    }
    EXPECT_TRUE(row) << r.out;
}

// Two observed spectra (--neutral-data) share one outgroup, so one share
// mixes both expectations. At a single grid point and eps = 0.1 every
// expected bin j < n of either spectrum is 0.9 E_j + 0.1 E_{n-j} of the run
// at eps = 0: mixing keeps the sums over bins 1..n-1 that the Poisson scale
// of theta is taken from, so the scale stays as it was. A share of 0 is the
// run without the option.
TEST(MisidRun, OneShareMixesBothSpectra) {
    const std::string data = std::string(DFESCAN_TEST_DATA) + "/../run/data/neutral_data/";
    const std::string selected = slurp(data + "selected.sfs"), neutral = slurp(data + "neutral.sfs");
    const std::string s =
        "fixed = 0\npoisson = 1\nsamplesize = 20\nNe = 30\nTHETA = 100\ntdiv = 5\nnum_epochs = 2\n"
        "TAU = 0.4 0.4 1\nOMEGA = 0.5 0.5 1\ndistrib = 6\nP 0.3 0.3 1\nP 300 300 1\nI 4 0 -1\nI 1 -1 0\n"
        "read_in_snps = 1\nrun_type = 1\ninput_grids = 0\noutput_grids = 0\nnum_iters = 1\n";
    const RunResult plain = run("--neutral-data 1000 600", s, selected, neutral);
    const RunResult zero = run("--neutral-data 1000 600 --misid 0 0 0", s, selected, neutral);
    const RunResult mixed = run("--neutral-data 1000 600 --misid 0.1 0.1 0", s, selected, neutral);
    ASSERT_EQ(plain.status, 0) << plain.said;
    ASSERT_EQ(mixed.status, 0) << mixed.said;
    EXPECT_EQ(timeless(without(zero.said, "\tmisid=\t0.000000")), timeless(plain.said));
    EXPECT_NE(mixed.said.find("\tmisid=\t0.100000\ttheta=\t"), std::string::npos);
    for (const char* key : {"expected sfs[%d]=%lf", "expected neutral sfs[%d]=%lf"}) {
        SCOPED_TRACE(key);
        auto bins = [&](const std::string& out) {
            std::vector<double> e(21, NAN);
            for (const auto& l : lines_of(out)) {
                int j;
                double v;
                if (std::sscanf(l.c_str(), key, &j, &v) == 2 && j >= 1 && j <= 20) e[j] = v;
            }
            return e;
        };
        const std::vector<double> e = bins(plain.out), m = bins(mixed.out);
        for (int j = 1; j <= 19; j++) EXPECT_NEAR(m[j], 0.9 * e[j] + 0.1 * e[20 - j], 2e-6 + 1e-9 * e[j]) << j;
    }
}

// Refusals end the run before anything is computed or written (status 1,
// an empty output file); warnings go to standard output and the run goes on.
TEST(MisidRun, RefusalsAndWarnings) {
    const std::string wrong_bin_n =
        "Warning: --misid: bin n enters the fit uncorrected (fixed = 1); misorientation moves sites "
        "among bins 1..n-1 only, and fixed = 0 leaves bin n out\n";
    const std::string folded =
        "Warning: --misid: the observed spectrum has no sites in the bins above n/2, as a folded "
        "spectrum read unfolded has; for a folded spectrum use fixed = 3, not --misid\n";
    const std::string alpha =
        "Note: --alpha uses bin n, which --misid does not change: the misoriented share moves alpha "
        "only through the fitted distribution\n";
    const std::string normal = "distrib = 4\nP -10 -2 2\nP 3 3 1\nI 1 -30 10\n";
    struct Case {
        const char* what;
        std::string options, settings, snp;
        int status;
        std::string said;  // a line that must be said ("" for none of these)
        std::vector<std::string> not_said;
    } cases[] = {
        {"run type 2", "--misid 0 0.1 2", settings(0, 2), kSnp, 1,
         "Error: --misid needs run type 1 or 3, not run_type 2\n", {}},
        {"run type 5", "--misid 0 0.1 2", settings(1, 5, 0, 1, normal), "", 1,
         "Error: --misid needs run type 1 or 3, not run_type 5\n", {}},
        {"folded model", "--misid 0 0.1 2", settings(3), kSnp, 1,
         "Error: --misid cannot be used with fixed = 3: a folded spectrum carries no orientation to "
         "correct\n",
         {}},
        {"bin n in the fit", "--misid 0 0.1 2", settings(1), kSnp, 0, wrong_bin_n, {folded, alpha}},
        {"bin n in the fit, share fixed", "--misid 0.1 0.1 0", settings(1), kSnp, 0, "",
         {wrong_bin_n}},
        {"a folded file", "--misid 0 0.1 2", settings(0), "30\n14\n9\n0\n0\n120\n", 0, folded,
         {wrong_bin_n}},
        {"alpha", "--misid 0 0.1 2 --alpha 1000 1000", settings(0, 1, 1, 1, "distrib = 1\nP -4 -4 1\n"),
         kSnp, 0, alpha, {}},
        {"no option", "--alpha 1000 1000", settings(1, 1, 1, 1, "distrib = 1\nP -4 -4 1\n"), "30\n14\n9\n0\n0\n120\n",
         0, "", {wrong_bin_n, folded, alpha}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run(c.options, c.settings, c.snp, kNeut);
        EXPECT_EQ(r.status, c.status) << r.said;
        if (!c.said.empty()) {
            EXPECT_NE(r.said.find(c.said), std::string::npos) << r.said;
        }
        for (const auto& s : c.not_said) EXPECT_EQ(r.said.find(s), std::string::npos) << r.said;
        if (c.status != 0) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.said.find("LL="), std::string::npos);
        }
    }
}

}  // namespace
