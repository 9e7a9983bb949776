// Hostile files for every reader: empty, cut off inside a number, binary
// junk, lines longer than any buffer, numbers of 400 digits, absurd row
// counts and folders where files are expected. Each ends with its message
// and status 1 or with the defined behaviour, never a crash or an access
// out of bounds (the sanitizer build runs these).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/grid_file.h"
#include "files/spectrum_files.h"
#include "hardening/scratch.h"

namespace dfe::test {
namespace {

// Content that stands for "a folder of that name" instead of a file.
const char* const kFolder = "<folder>";

std::string junk() { return read_file(std::string(DFESCAN_TEST_DATA) + "/hostile/junk.bin"); }

const std::string k400Digits = "1" + std::string(399, '0');  // 1e399: beyond a double

// `text` with every '@' replaced by `name`.
std::string named(std::string text, const std::string& name) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + name.size()))
        text.replace(at, 1, name);
    return text;
}

struct Case {
    std::string label;
    std::string content;  // the file, or kFolder
    std::string said;     // everything said (settings: how it ends), '@' for the file name
    std::string fatal;    // '@' for the file name; empty when the reader returns
};

// Writes the case's file (or makes the folder) and returns its path.
std::string place(const ScratchDir& dir, const Case& c, const char* name) {
    if (c.content == kFolder) {
        std::filesystem::create_directory(dir.path(name));
        return dir.path(name);
    }
    return dir.write(name, c.content);
}

// The settings file up to the integration lines, for a run without search.
const char* const kHead =
    "fixed = 1\npoisson = 1\nsamplesize = 10\nNe = 100\nTHETA = 100\ntdiv = 5\nnum_epochs = 1\n"
    "distrib = 0\n";
const char* const kTail =
    "read_in_snps = 0\nrun_type = 1\ninput_grids = 0\noutput_grids = 0\nnum_iters = 1\n";

TEST(HostileFiles, SettingsFile) {
    const std::string unsupported = "Error: run_type 0 is not supported; must be 1 thru 5\n";
    const Case cases[] = {
        {"empty", "",
         "is open\nWarning: settings file @ ends at line 1, where the key fixed was expected; it and "
         "every later setting keep their values\n",
         "ERROR: samplesize = 0, Ne = 0.000000, THETA = 0.000000, tdiv = 0.000000\n"},
        // Every read stops at the junk, each with its warning.
        {"binary junk", junk(),
         "stands where the key THETA was expected; THETA keeps its value\nWarning: settings file @, "
         "line 1: the key \\x7FELF\\x02\\x01\\x01\\x00\\x07\\x8A stands where the key tdiv was "
         "expected; tdiv keeps its value\n",
         "ERROR: samplesize = 0, Ne = 0.000000, THETA = 0.000000, tdiv = 0.000000\n"},
        // "12." is read as 12; the tdiv line is missing.
        {"cut after the decimal point",
         "fixed = 1\npoisson = 1\nsamplesize = 10\nNe = 100\nTHETA = 12.",
         "is open\nWarning: settings file @ ends at line 5, where the key tdiv was expected; it and "
         "every later setting keep their values\n",
         "ERROR: samplesize = 10, Ne = 100.000000, THETA = 12.000000, tdiv = 0.000000\n"},
        {"cut after a sign", "fixed = 1\npoisson = 1\nsamplesize = 10\nNe = 100\nTHETA = 1\ntdiv = -",
         "is open\n",
         "ERROR: samplesize = 10, Ne = 100.000000, THETA = 1.000000, tdiv = 0.000000\n"},
        {"400-digit number", "fixed = 1\npoisson = 1\nsamplesize = 10\nNe = " + k400Digits + "\n",
         "is open\n", "Error: settings file @: Ne = inf is not a finite number\n"},
        // 400 digits that make a plain 5: read whole, and the run goes on.
        {"400-digit number with a finite value",
         std::string(kHead).replace(std::string(kHead).find("tdiv = 5"), 8,
                                    "tdiv = 5." + std::string(397, '0')) +
             kTail,
         "distrib = 0, num_dims = 0\nIntegration routine will be: \n\n", ""},
        // A 10,000-character TAU line: its three values are read, and every
        // later fixed-format read stops at its junk; no distribution code,
        // no integration piece and no run type are read. Each read that
        // stops there says so, with the junk cut to 40 characters.
        {"10,000-character settings line",
         "fixed = 1\npoisson = 1\nsamplesize = 10\nNe = 100\nTHETA = 100\ntdiv = 5\n"
         "num_epochs = 2\nTAU = 0.1 0.1 1" +
             std::string(10000, 'x') + "\nOMEGA = 1 1 1\ndistrib = 0\n" + kTail,
         "RUNNING POPULATION EXPANSION MODEL...\nWarning: settings file @, line 8: the key " +
             std::string(40, 'x') +
             "... stands where the key distrib was expected; distrib keeps its value\n"
             "distrib = 0, num_dims = 0\nIntegration routine will be: \n\n"
             "Warning: settings file @, line 8: the key " +
             std::string(40, 'x') +
             "... stands where the key read_in_snps was expected; the line is skipped\n"
             "Warning: settings file @, line 8: the key " +
             std::string(40, 'x') +
             "... stands where the key read_in_snps was expected; read_in_snps keeps its value\n"
             "Warning: settings file @, line 8: the key " +
             std::string(40, 'x') +
             "... stands where the key run_type was expected; run_type keeps its value\n",
         unsupported},
        // A 10,000-character integration line is read 127 characters at a
        // time: the first piece is taken from its start, the next piece of it
        // ends the list, and the read_in_snps and run_type reads stop at the
        // rest of its blanks.
        {"10,000-character integration line",
         std::string(kHead) + "I 1 -1 0" + std::string(10000, ' ') + "\n" + kTail,
         "Integration routine will be: \n\tqromo1(-1.000000, 0.000000, midpnt)\n\n"
         "Warning: settings file @, line 9: blank space stands where the key read_in_snps was "
         "expected; the line is skipped\n"
         "Warning: settings file @, line 10: blank space before the key read_in_snps stops its "
         "read; read_in_snps keeps its value\n"
         "Warning: settings file @, line 10: the key read_in_snps stands where the key run_type was "
         "expected; run_type keeps its value\n",
         unsupported},
        // Binary junk in an integration line: the letter is read, the type
        // is not.
        {"binary junk in an integration line", std::string(kHead) + std::string("I\0\x01\xff\n", 5) + kTail,
         "Integration routine will be: \n", "ERROR: unknown integration type!\n"},
        {"folder", kFolder, "argc = 4\n", "Error opening settings file: @\n"},
        // Rows of samplesize + 1 columns cannot be indexed when samplesize
        // is the largest int: the cache allocation fails, on standard error.
        {"samplesize of the largest int",
         std::string(kHead).replace(std::string(kHead).find("samplesize = 10"), 15,
                                    "samplesize = 2147483647") +
             kTail,
         "RUNNING STATIONARY DEMOGRAPHIC MODEL...\n",
         "Numerical Recipes run-time error...\nallocation failure 2 in matrix() \n"
         "...now exiting to system...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        const std::string name = place(dir, c, "settings.txt");
        const Outcome o = read_settings_outcome(dir, name);
        EXPECT_EQ(o.fatal, named(c.fatal, name));
        EXPECT_EQ(o.status, c.fatal.empty() ? 0 : 1);
        const std::string tail = named(c.said, name);
        ASSERT_GE(o.said.size(), tail.size());
        EXPECT_EQ(o.said.substr(o.said.size() - tail.size()), tail);
    }
}

TEST(HostileFiles, OutputFileIsAFolder) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path("out.txt"));
    const Outcome o = read_settings_outcome(dir, dir.write("settings.txt", std::string(kHead) + kTail));
    EXPECT_EQ(o.fatal, "Error opening output file: " + dir.path("out.txt") + "\n");
    EXPECT_EQ(o.status, 1);
}

// Runs one spectrum reader on every case, with samplesize 4 and fixed 1.
void spectrum_cases(bool snp, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        ModelSettings m;
        m.samplesize = 4;
        set_model(m);
        const std::string name = place(dir, c, "spectrum.txt");
        const Outcome o = outcome_of([&] {
            if (snp)
                read_snp_file(name);
            else
                read_neut_sfs_file(name);
        });
        EXPECT_EQ(o.said, named(c.said, name));
        EXPECT_EQ(o.fatal, named(c.fatal, name));
        EXPECT_EQ(o.status, c.fatal.empty() ? 0 : 1);
    }
    reset_state();
}

const std::string kAllZero =
    "Warning: neut_exp_sfs[1] is zero!\nWarning: neut_exp_sfs[2] is zero!\n"
    "Warning: neut_exp_sfs[3] is zero!\nWarning: neut_exp_sfs[4] is zero!\n";

// The first word of the junk file, as a message shows it.
const char* const kJunkWord = "\"\\x7FELF\\x02\\x01\\x01\\x00\\x07\\x8A\"";

TEST(HostileFiles, NeutralSpectrumFile) {
    spectrum_cases(false, {
        {"empty", "", kAllZero, ""},
        {"binary junk", junk(), "",
         std::string("Error: neut_sfs file @, line 1: ") + kJunkWord +
             " is not a number; a number for bin 1 was expected\n"},
        {"cut after the decimal point", "1 2 12.", "Warning: neut_exp_sfs[4] is zero!\n", ""},
        {"cut after a sign", "1 2 -", "",
         "Error: neut_sfs file @, line 1: \"-\" is not a number; a number for bin 3 was expected\n"},
        {"10,000 blanks between numbers", "1" + std::string(10000, ' ') + "2\t3\n4", "", ""},
        {"400-digit number", "2 " + k400Digits, "",
         "Error: bin 2 of neut_sfs file @ is not a finite number (neut_exp_sfs[2]=inf)\n"},
        // 1e399 * 1e-399: all 400 digits are taken, and make 1.
        {"400-digit number with a finite value", k400Digits + "e-399 2 3 4", "", ""},
        {"folder", kFolder, "", "Error opening neut_sfs file: @\n"},
    });
}

TEST(HostileFiles, SnpFile) {
    const std::string opened = "SNPfile @ opened successfully\n";
    const std::string all_zero = opened +
                                 "Warning: sfs[1] is zero!\nWarning: sfs[2] is zero!\n"
                                 "Warning: sfs[3] is zero!\nWarning: sfs[4] is zero!\n";
    const std::string no_snps = "Error: no snps were observed in snp file @\n";
    spectrum_cases(true, {
        {"empty", "", all_zero, no_snps},
        {"binary junk", junk(), opened,
         std::string("Error: snp file @, line 1: ") + kJunkWord +
             " is not a number; a number for bin 1 was expected\n"},
        {"cut after the decimal point", "1 2 12.",
         opened + "Warning: sfs[4] is zero!\ntot snps observed = 15.000000\n", ""},
        {"10,000 blanks between numbers", "1" + std::string(10000, ' ') + "2\t3\n4",
         opened + "tot snps observed = 10.000000\n", ""},
        {"400-digit number", k400Digits, opened,
         "Error: bin 1 of snp file @ is not a finite number (sfs[1]=inf)\n"},
        {"folder", kFolder, "", "Error opening snpfile file: @\n"},
    });
}

TEST(HostileFiles, GridFile) {
    struct GridCase {
        Case c;
        int rows;  // cache rows in use afterwards
    };
    const std::string echo = "esfs[0][0]=-1.000000\nesfs[0][1]=1.000000\nesfs[0][2]=2.000000\n";
    const std::string not_comparable = "samplesizes not comparable: 0 <> 2; de novo calcs used\n";
    // samplesize 2: rows of three numbers, the coefficient first.
    const GridCase cases[] = {
        {{"empty", "", not_comparable, ""}, 0},
        {{"binary junk", junk(), not_comparable, ""}, 0},
        {{"no row count", "2\n", "iter = 0, samplesize = 2\n", ""}, 0},
        {{"cut after a sign", "2\n2\n-1\n1\n2\n-2\n3\n-",
          "iter = 2, samplesize = 2\n" + echo +
              "WARNING: input grid file @ ends after 1 of 2 rows; only the complete rows are used\n",
          ""},
         1},
        {{"row count beyond the cache", "2\n2000000000\n-1\n1\n2\n",
          "iter = 2000000000, samplesize = 2\nWARNING: input grid file @ holds 2000000000 rows, "
          "outside 0..14348908; de novo calcs used\n",
          ""},
         0},
        {{"row count at the cache size, one row present", "2\n14348908\n-1\n1\n2\n",
          "iter = 14348908, samplesize = 2\n" + echo +
              "WARNING: input grid file @ ends after 1 of 14348908 rows; only the complete rows "
              "are used\n",
          ""},
         1},
        {{"negative row count", "2\n-5\n",
          "iter = -5, samplesize = 2\nWARNING: input grid file @ holds -5 rows, outside "
          "0..14348908; de novo calcs used\n",
          ""},
         0},
        // The integer read saturates at the largest 64-bit value, which is
        // reported as it stands.
        {{"400-digit row count", "2\n" + k400Digits + "\n",
          "iter = 9223372036854775807, samplesize = 2\nWARNING: input grid file @ holds "
          "9223372036854775807 rows, outside 0..14348908; de novo calcs used\n",
          ""},
         0},
        // Beyond an int but not beyond 64 bits: not wrapped into a small count.
        {{"row count beyond an int", "2\n99999999999\n-1\n1\n2\n",
          "iter = 99999999999, samplesize = 2\nWARNING: input grid file @ holds 99999999999 rows, "
          "outside 0..14348908; de novo calcs used\n",
          ""},
         0},
        {{"400-digit value", "2\n1\n-1\n1\n" + k400Digits + "\n",
          "iter = 1, samplesize = 2\nesfs[0][0]=-1.000000\nesfs[0][1]=1.000000\nWARNING: input "
          "grid file @ holds a value that is not a finite number (esfs[0][2]=inf); de novo calcs "
          "used\n",
          ""},
         0},
        {{"10,000 blanks and base prefixes", "0x2\n01\n-1" + std::string(10000, ' ') + "1 2\n",
          "iter = 1, samplesize = 2\n" + echo, ""},
         1},
        {{"folder", kFolder,
          "WARNING: Can't open input grid file @; de novo calcs will be used...\n", ""},
         0},
    };
    for (const GridCase& g : cases) {
        SCOPED_TRACE(g.c.label);
        ScratchDir dir;
        ModelSettings m;
        m.samplesize = 2;
        set_model(m);
        const std::string name = place(dir, g.c, "grid.txt");
        const Outcome o = outcome_of([&] { read_ingrid_file(name); });
        EXPECT_EQ(o.said, named(g.c.said, name));
        EXPECT_EQ(o.fatal, "");
        EXPECT_EQ(iter, g.rows);
    }
    reset_state();
}

}  // namespace
}  // namespace dfe::test
