// A new user's first mistakes, through the program itself: each row is one
// command line in a scratch folder. A refused run ends with its message and
// status 1, leaves every input byte for byte as it was, leaves no output file
// where none was (and an earlier result as it was), and creates no other
// file; a run that goes on says what it found.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hardening/scratch.h"

namespace dfe::test {
namespace {

// A report run without observed data: n = 4, one epoch, all sites neutral.
const char* const kReport =
    "fixed = 1\npoisson = 1\nsamplesize = 4\nNe = 50\nTHETA = 10\ntdiv = 5\nnum_epochs = 1\n"
    "distrib = 0\nread_in_snps = 0\nrun_type = 1\ninput_grids = 0\noutput_grids = 0\n"
    "num_iters = 1\n";

// `text` with the first `from` replaced by `to`.
std::string with(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) std::abort();
    return text.replace(at, from.size(), to);
}

const std::string kSnps = with(kReport, "read_in_snps = 0", "read_in_snps = 1");

enum class Output {
    Absent,   // no output file after the run
    Kept,     // the earlier output file, unchanged
    Written,  // a new output file, beginning with the header
};

struct Case {
    const char* label;
    std::map<std::string, std::string> files;  // the folder before the run
    std::vector<std::string> args;             // after the program name
    int status;
    const char* message;  // must appear on standard output (or standard error)
    Output output;        // of out.txt
};

// Each argument in single quotes for the shell.
std::string quoted(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += " '" + a + "'";
    return s;
}

const char* const kUsageLine =
    "Usage: settings_filename output_filename [input_snps_filename input_grid_filename "
    "output_grid_filename]\n";
const char* const kOptionsFirst = "; options come before the settings file\n";

TEST(StartupRefusals, EachMistakeIsRefusedAndChangesNothing) {
    const std::string neut = "12 6 4 3\n", snp = "5 3 2 1\n", earlier = "an earlier result\n";
    const Case cases[] = {
        // 1. The output file is emptied only once every input has been read.
        {"forgotten output name: the SNP file is not emptied",
         {{"s.txt", kSnps}, {"snp.txt", snp}, {"neut.txt", neut}},
         {"s.txt", "snp.txt", "neut.txt"}, 1, kUsageLine, Output::Absent},
        {"output named like the settings file",
         {{"s.txt", kReport}, {"neut.txt", neut}},
         {"s.txt", "s.txt", "neut.txt"}, 1,
         "Error: the output file s.txt is the settings file; give it a name of its own\n",
         Output::Absent},
        {"output named like the SNP file",
         {{"s.txt", kSnps}, {"snp.txt", snp}, {"neut.txt", neut}},
         {"s.txt", "snp.txt", "snp.txt", "neut.txt"}, 1,
         "Error: the output file snp.txt is the SNP file; give it a name of its own\n",
         Output::Absent},
        {"output that is the neutral file through another path",
         {{"s.txt", kReport}, {"neut.txt", neut}},
         {"s.txt", "./neut.txt", "neut.txt"}, 1,
         "Error: the output file ./neut.txt is the neutral spectrum file; give it a name of its own\n",
         Output::Absent},
        {"misspelt neutral name keeps the earlier result",
         {{"s.txt", kReport}, {"neut.txt", neut}, {"out.txt", earlier}},
         {"s.txt", "out.txt", "neut.tx"}, 1, "Error opening neut_sfs file: neut.tx\n", Output::Kept},
        {"misspelt neutral name leaves no output file",
         {{"s.txt", kReport}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "neut.tx"}, 1, "Error opening neut_sfs file: neut.tx\n", Output::Absent},
        {"a refused setting keeps the earlier result",
         {{"s.txt", with(kReport, "tdiv = 5", "tdiv = 0")}, {"neut.txt", neut}, {"out.txt", earlier}},
         {"s.txt", "out.txt", "neut.txt"}, 1,
         "ERROR: samplesize = 4, Ne = 50.000000, THETA = 10.000000, tdiv = 0.000000\n", Output::Kept},
        // 2. Malformed spectra.
        {"more numbers than samplesize",
         {{"s.txt", kSnps}, {"snp.txt", "5 3 2 1\n7 1 1 1\n"}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "snp.txt", "neut.txt"}, 1,
         "Error: snp file snp.txt, line 2: \"7\" after the last bin; the file holds more than "
         "samplesize = 4 numbers, and the end of the file was expected\n",
         Output::Absent},
        {"a leading bin 0 makes one number too many",
         {{"s.txt", kReport}, {"neut.txt", "0 12 6 4 3\n"}},
         {"s.txt", "out.txt", "neut.txt"}, 1, "line 1: \"3\" after the last bin;", Output::Absent},
        {"numbers separated by commas",
         {{"s.txt", kSnps}, {"snp.txt", "5,3,2,1\n"}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "snp.txt", "neut.txt"}, 1,
         "Error: snp file snp.txt, line 1: \"5,3,2,1\" is not a number; a number for bin 1 was "
         "expected\n",
         Output::Absent},
        {"a stray letter on the third line",
         {{"s.txt", kReport}, {"neut.txt", "12\n6\n4x\n3\n"}},
         {"s.txt", "out.txt", "neut.txt"}, 1,
         "Error: neut_sfs file neut.txt, line 3: \"4x\" is not a number; a number for bin 3 was "
         "expected\n",
         Output::Absent},
        {"a short file is read, and standard error says so",
         {{"s.txt", kReport}, {"neut.txt", "12 6\n"}},
         {"s.txt", "out.txt", "neut.txt"}, 0,
         "Warning: neut_sfs file neut.txt holds 2 numbers for samplesize = 4; bins 3 to 4 are "
         "taken as 0\n",
         Output::Written},
        // 3. Names in the wrong place.
        {"an SNP file given with read_in_snps = 0",
         {{"s.txt", kReport}, {"snp.txt", snp}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "snp.txt", "neut.txt"}, 1,
         "Error: the command line names 4 files, and the settings use 3 (the settings, output and "
         "neutral spectrum files, in this order); a further name is used only by a switch set to 1: "
         "read_in_snps (SNP file), input_grids (input grid file), output_grids (output grid file)\n",
         Output::Absent},
        {"an option among the names creates no file of its name",
         {{"s.txt", kReport}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "--threads", "2", "neut.txt"}, 1, kOptionsFirst, Output::Absent},
        {"an option after the settings file",
         {{"s.txt", kReport}, {"neut.txt", neut}, {"out.txt", earlier}},
         {"s.txt", "--surface", "out.txt", "neut.txt"}, 1,
         "Error: --surface comes after the settings file; options come before the settings file\n",
         Output::Kept},
        {"an --accurate level out of range",
         {{"s.txt", kReport}, {"neut.txt", neut}},
         {"--accurate", "4", "s.txt", "out.txt", "neut.txt"}, 1,
         "Error: the level of --accurate is 2 or 3\n", Output::Absent},
        // 5. Keys that are not the ones expected.
        {"num_iter for num_iters is named, and the run goes on",
         {{"s.txt", with(kReport, "num_iters = 1", "num_iter = 1")}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "neut.txt"}, 0,
         "Warning: settings file s.txt, line 13: the key num_iter stands where the key num_iters was "
         "expected; num_iters keeps its value\n",
         Output::Written},
        {"read_in_snp = 0 reads as on, and says so",
         {{"s.txt", with(kReport, "read_in_snps = 0", "read_in_snp = 0")}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "neut.txt"}, 1,
         "Warning: settings file s.txt, line 9: the key read_in_snp stands where the key "
         "read_in_snps was expected; the line is read as read_in_snps by its 16th character\n",
         Output::Absent},
        {"a trailing comment stops the reads after it",
         {{"s.txt", with(kReport, "fixed = 1\n", "fixed = 1   # last bin\n")}, {"neut.txt", neut}},
         {"s.txt", "out.txt", "neut.txt"}, 1,
         "Warning: settings file s.txt, line 1: the key # stands where the key poisson was expected; "
         "poisson keeps its value\n",
         Output::Absent},
        // And the run that makes none of these mistakes.
        {"a complete command line", {{"s.txt", kReport}, {"neut.txt", neut}, {"out.txt", earlier}},
         {"s.txt", "out.txt", "neut.txt"}, 0, "Total time was", Output::Written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        for (const auto& [name, text] : c.files) dir.write(name, text);
        const std::string cmd = "cd '" + dir.root() + "' && '" + DFESCAN_BINARY + "'" + quoted(c.args) +
                                " >'" + dir.path(".stdout") + "' 2>'" + dir.path(".stderr") + "' </dev/null";
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        const std::string said = read_file(dir.path(".stdout")) + read_file(dir.path(".stderr"));
        EXPECT_NE(said.find(c.message), std::string::npos) << said;

        // Every input as it was, and no file but the output file added.
        std::vector<std::string> want{".stderr", ".stdout"};
        for (const auto& [name, text] : c.files) {
            want.push_back(name);
            if (name != "out.txt") {
                EXPECT_EQ(read_file(dir.path(name)), text) << name;
            }
        }
        if (c.output == Output::Written && !c.files.count("out.txt")) want.push_back("out.txt");
        const std::string out = dir.path("out.txt");
        switch (c.output) {
        case Output::Absent: EXPECT_FALSE(std::filesystem::exists(out)); break;
        case Output::Kept: EXPECT_EQ(read_file(out), earlier); break;
        case Output::Written: EXPECT_EQ(read_file(out).rfind("samplesize=4,Ne=50.000000,", 0), 0u); break;
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dir.listing(), want);
    }
}

}  // namespace
}  // namespace dfe::test
