#include "files/spectrum_files.h"

#include <cmath>
#include <cstdio>

#include "files/input.h"
#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

namespace {
// Reads bins 1..n into v; a read that fails leaves its bin, and every later
// one, at 0. `zero_warning` is the warning for a bin that holds 0.
//
// The formatted read accepts "nan", "inf" and literals beyond the range of a
// double (read as inf). Such a bin would slip past the negative test (NaN
// compares false) and poison every likelihood, so it ends the run, naming
// the file (`what` and `name`), the bin and the value; `array` is the name
// the bin is shown under.
void read_bins(std::FILE* f, double* v, const char* zero_warning, double* total, const char* what,
               const std::string& name, const char* array) {
    for (int j = 1; j <= samplesize; j++) v[j] = 0;
    // Once a read fails (end of file, or text that is not a number) this bin
    // and every later one keep 0, even if the failed read consumed part of
    // the text (a lone sign, "1e") and a number follows it.
    bool reading = true;
    for (int j = 1; j <= samplesize; j++) {
        if (reading && std::fscanf(f, "%lf", &v[j]) != 1) {
            v[j] = 0;
            reading = false;
        }
        if (!std::isfinite(v[j])) {
            std::fclose(f);
            fatal("Error: bin %d of %s file %s is not a finite number (%s[%d]=%f)\n", j, what,
                  name.c_str(), array, j, v[j]);
        }
        if (v[j] < 0) {
            std::fclose(f);
            fatal("Error: sfs[%d] is negative! (sfs[%d]=%f)\n", j, j, v[j]);
        }
        if (v[j] == 0) say(zero_warning, j);
        if (total) *total += v[j];
    }
}
}  // namespace

void read_neut_sfs_file(const std::string& name) {
    std::FILE* f = open_for_reading(name);
    if (!f) fatal("Error opening neut_sfs file: %s\n", name.c_str());
    read_bins(f, neut_exp_sfs.data(), "Warning: neut_exp_sfs[%d] is zero!\n", nullptr, "neut_sfs",
              name, "neut_exp_sfs");
    std::fclose(f);
}

void read_snp_file(const std::string& name) {
    std::FILE* f = open_for_reading(name);
    if (!f) fatal("Error opening snpfile file: %s\n", name.c_str());
    say("SNPfile %s opened successfully\n", name.c_str());
    tot_snps = 0;
    read_bins(f, sfs.data(), "Warning: sfs[%d] is zero!\n", &tot_snps, "snp", name, "sfs");
    if (fixed == 0 || fixed == 3) tot_snps -= sfs[samplesize];
    if (tot_snps <= 0) {
        std::fclose(f);
        fatal("Error: no snps were observed in snp file %s\n", name.c_str());
    }
    say("tot snps observed = %lf\n", tot_snps);
    std::fclose(f);
}

}  // namespace dfe
