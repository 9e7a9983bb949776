// Numbers that are not finite (nan, inf, or a literal beyond the range of a
// double, which the formatted read turns into inf) end the run at the read
// that met them, in the settings and the spectrum files; in a grid file they
// make the whole file untrusted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "files/grid_file.h"
#include "files/spectrum_files.h"
#include "hardening/scratch.h"

namespace dfe::test {
namespace {

// Four epochs (so every range line is read), two "P" lines and two
// integration pieces: every real-valued line of the settings file.
const char* const kSettings = R"(fixed = 1
poisson = 1
samplesize = 10
Ne = 100
THETA = 100
tdiv = 5
num_epochs = 4
TAU = 0.1 0.1 1
OMEGA = 0.5 0.5 1
TAU_B = 0.05 0.05 1
OMEGA_B = 0.2 0.2 1
TAU_B2 = 0.02 0.02 1
OMEGA_B2 = 2 2 1
distrib = 2
P 0.2 0.5 3
P 20 80 3
I 4 0 -1
I 1 -1 0
read_in_snps = 0
run_type = 1
input_grids = 0
output_grids = 0
num_iters = 1
)";

// kSettings with the line that starts with `prefix` replaced by `line`.
std::string settings_with(const std::string& prefix, const std::string& line) {
    std::string s = kSettings;
    const std::size_t at = s.find("\n" + prefix) + 1;
    const std::size_t end = s.find('\n', at);
    return s.replace(at, end - at, line);
}

TEST(NonFiniteSettings, EndTheRunAtTheReadNamingTheKeyAndValue) {
    struct Case {
        const char* prefix;
        const char* line;
        const char* key_and_value;  // as the message shows them
        const char* said_last;      // the last line said before the message
    };
    const Case cases[] = {
        {"Ne", "Ne = nan", "Ne = nan", "is open\n"},
        {"THETA", "THETA = inf", "THETA = inf", "is open\n"},
        {"tdiv", "tdiv = -infinity", "tdiv = -inf", "is open\n"},
        {"TAU =", "TAU = 0.1 1e999 1", "maxTAU = inf", "POISSON = 1\n"},
        {"OMEGA =", "OMEGA = 0.5 0.5 NAN", "stepOMEGA = nan", "POISSON = 1\n"},
        {"TAU_B =", "TAU_B = -nan 0.05 1", "minTAU_B = -nan", "POISSON = 1\n"},
        {"OMEGA_B =", "OMEGA_B = 0.2 inf 1", "maxOMEGA_B = inf", "POISSON = 1\n"},
        {"TAU_B2", "TAU_B2 = 0.02 0.02 nan(1)", "stepTAU_B2 = nan", "POISSON = 1\n"},
        {"OMEGA_B2", "OMEGA_B2 = -1e400 2 1", "minOMEGA_B2 = -inf", "POISSON = 1\n"},
        {"P 0.2", "P 0.2 inf 3", "maxp[0] = inf", "distrib = 2, num_dims = 2\n"},
        {"P 20", "P 20 80 nan", "step[1] = nan",
         "dim 0: min=0.200000, max=0.500000, step=3.000000\n"},
        {"I 4", "I 4 0 nan", "max_int[0] = nan",
         "dim 1: min=20.000000, max=80.000000, step=3.000000\n"},
        // The lower end of a midexpN piece is not used, but must be finite.
        {"I 4", "I 4 -inf 0", "min_int[0] = -inf",
         "dim 1: min=20.000000, max=80.000000, step=3.000000\n"},
        {"I 1", "I 1 -1 inf", "max_int[1] = inf",
         "dim 1: min=20.000000, max=80.000000, step=3.000000\n"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string name = dir.write("settings.txt", settings_with(c.prefix, c.line));
        const Outcome o = read_settings_outcome(dir, name);
        EXPECT_EQ(o.fatal, "Error: settings file " + name + ": " + c.key_and_value +
                               " is not a finite number\n");
        EXPECT_EQ(o.status, 1);
        const std::string last = c.said_last;
        ASSERT_GE(o.said.size(), last.size());
        EXPECT_EQ(o.said.substr(o.said.size() - last.size()), last);
    }
}

// Spectrum files of samplesize 4.
struct SpectrumCase {
    bool snp;  // the SNP file, else the neutral file
    int fixed;
    const char* text;
    const char* message_tail;  // after "Error: bin ", with the name marked @
    const char* said;          // what was said before
};

TEST(NonFiniteSpectrum, EndsTheRunNamingFileBinAndValue) {
    const SpectrumCase cases[] = {
        {false, 1, "1 2 nan 4", "3 of neut_sfs file @ is not a finite number (neut_exp_sfs[3]=nan)\n",
         ""},
        {false, 1, "0 inf", "2 of neut_sfs file @ is not a finite number (neut_exp_sfs[2]=inf)\n",
         "Warning: neut_exp_sfs[1] is zero!\n"},
        // -inf is not reported as a negative count.
        {true, 1, "1 -inf 3 4", "2 of snp file @ is not a finite number (sfs[2]=-inf)\n",
         "SNPfile @ opened successfully\n"},
        // The divergence bin is checked even when the total leaves it out.
        {true, 0, "1 2 3 NaN", "4 of snp file @ is not a finite number (sfs[4]=nan)\n",
         "SNPfile @ opened successfully\n"},
    };
    ScratchDir dir;
    for (const SpectrumCase& c : cases) {
        SCOPED_TRACE(c.text);
        ModelSettings m;
        m.samplesize = 4;
        m.fixed = c.fixed;
        set_model(m);
        const std::string name = dir.write("spectrum.txt", c.text);
        const Outcome o = outcome_of([&] {
            if (c.snp)
                read_snp_file(name);
            else
                read_neut_sfs_file(name);
        });
        auto with_name = [&](std::string t) {
            const std::size_t at = t.find('@');
            return at == std::string::npos ? t : t.replace(at, 1, name);
        };
        EXPECT_EQ(o.fatal, "Error: bin " + with_name(c.message_tail));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.said, with_name(c.said));
    }
    reset_state();
}

TEST(NonFiniteGrid, MakesTheWholeFileUntrusted) {
    struct Case {
        const char* text;
        const char* said_tail;  // after the echo, with the name marked @
    };
    // samplesize 2: rows of three numbers, the coefficient first.
    const Case cases[] = {
        {"2\n2\n-1\n1\ninf\n-2\n3\n4\n",
         "WARNING: input grid file @ holds a value that is not a finite number "
         "(esfs[0][2]=inf); de novo calcs used\n"},
        // A bad value in a later row drops the good rows before it too.
        {"2\n2\n-1\n1\n2\n-2\nnan\n4\n",
         "esfs[0][2]=2.000000\nWARNING: input grid file @ holds a value that is not a finite "
         "number (esfs[1][1]=nan); de novo calcs used\n"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModelSettings m;
        m.samplesize = 2;
        set_model(m);
        const std::string name = dir.write("grid.txt", c.text);
        const Outcome o = outcome_of([&] { read_ingrid_file(name); });
        std::string tail = c.said_tail;
        tail.replace(tail.find('@'), 1, name);
        EXPECT_EQ(o.fatal, "");
        EXPECT_EQ(o.said, "iter = 2, samplesize = 2\nesfs[0][0]=-1.000000\nesfs[0][1]=1.000000\n" +
                              tail);
        EXPECT_EQ(iter, 0);
    }
    reset_state();
}

}  // namespace
}  // namespace dfe::test
