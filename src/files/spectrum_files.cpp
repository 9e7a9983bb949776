#include "files/spectrum_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files/input.h"
#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The whitespace-separated words of an open file, each with the line it
// stands on, read as they are needed (a file given by mistake, a VCF say,
// is refused at its first word without being read whole).
class Words {
public:
    explicit Words(std::FILE* f) : f_(f) {}

    // The next word into *word and its line into *line; false at the end.
    bool next(std::string* word, int* line) {
        int c = std::getc(f_);
        for (; c != EOF && is_blank(c); c = std::getc(f_))
            if (c == '\n') line_++;
        if (c == EOF) return false;
        word->clear();
        for (; c != EOF && !is_blank(c); c = std::getc(f_)) word->push_back(static_cast<char>(c));
        if (c == '\n') std::ungetc(c, f_);
        *line = line_;
        return true;
    }

private:
    std::FILE* f_;
    int line_ = 1;
};

// The word as a number, when the whole of it is one as a formatted read of
// a double takes it (sign, digits, decimal point, exponent; also "nan",
// "inf" and literals beyond the range of a double, read as inf).
bool as_number(const std::string& word, double* v) {
    char* end = nullptr;
    *v = std::strtod(word.c_str(), &end);
    return end != word.c_str() && end == word.c_str() + word.size();
}

// Reads bins 1..n into v. `what` names the kind of file in the messages
// ("neut_sfs", "snp") and `name` the file; `array` is the name a bin is
// shown under, `zero_warning` the warning for a bin that holds 0.
//
// A word that is not a number, or a number beyond bin n, ends the run with
// the file, the line and what was expected there: either would otherwise
// shift or cut the spectrum without a word (a file projected to another
// sample size, a leading bin 0, numbers separated by commas). A file with
// fewer numbers than bins is read as it stands: the bins it lacks are 0, each
// with its zero warning, and one line on standard error says how many
// numbers it held.
//
// A non-finite bin ("nan", "inf", a literal beyond the range of a double)
// would slip past the negative test (NaN compares false) and poison every
// likelihood, so it ends the run, naming the bin and the value.
void read_bins(std::FILE* f, double* v, const char* zero_warning, double* total, const char* what,
               const std::string& name, const char* array) {
    Words words(f);
    for (int j = 1; j <= samplesize; j++) v[j] = 0;
    int numbers = 0;
    std::string word;
    int line = 0;
    for (int j = 1; j <= samplesize; j++) {
        if (numbers == j - 1 && words.next(&word, &line)) {
            if (!as_number(word, &v[j]))
                fatal("Error: %s file %s, line %d: \"%s\" is not a number; a number for bin %d was "
                      "expected\n",
                      what, name.c_str(), line, shown_in_message(word).c_str(), j);
            numbers++;
        }
        if (!std::isfinite(v[j]))
            fatal("Error: bin %d of %s file %s is not a finite number (%s[%d]=%f)\n", j, what,
                  name.c_str(), array, j, v[j]);
        if (v[j] < 0) fatal("Error: sfs[%d] is negative! (sfs[%d]=%f)\n", j, j, v[j]);
        if (v[j] == 0) say(zero_warning, j);
        if (total) *total += v[j];
    }
    if (numbers == samplesize && words.next(&word, &line))
        fatal("Error: %s file %s, line %d: \"%s\" after the last bin; the file holds more than "
              "samplesize = %d numbers, and the end of the file was expected\n",
              what, name.c_str(), line, shown_in_message(word).c_str(), samplesize);
    if (numbers < samplesize)
        std::fprintf(stderr,
                     "Warning: %s file %s holds %d numbers for samplesize = %d; bins %d to %d are "
                     "taken as 0\n",
                     what, name.c_str(), numbers, samplesize, numbers + 1, samplesize);
}

}  // namespace

void read_neut_sfs_file(const std::string& name) {
    const InputFile f(open_for_reading(name));
    if (!f) fatal("Error opening neut_sfs file: %s\n", name.c_str());
    read_bins(f.get(), neut_exp_sfs.data(), "Warning: neut_exp_sfs[%d] is zero!\n", nullptr, "neut_sfs",
              name, "neut_exp_sfs");
}

void read_snp_file(const std::string& name) {
    const InputFile f(open_for_reading(name));
    if (!f) fatal("Error opening snpfile file: %s\n", name.c_str());
    say("SNPfile %s opened successfully\n", name.c_str());
    tot_snps = 0;
    read_bins(f.get(), sfs.data(), "Warning: sfs[%d] is zero!\n", &tot_snps, "snp", name, "sfs");
    if (fixed == 0 || fixed == 3) tot_snps -= sfs[samplesize];
    if (tot_snps <= 0) fatal("Error: no snps were observed in snp file %s\n", name.c_str());
    say("tot snps observed = %lf\n", tot_snps);
}

}  // namespace dfe
