/*
 * Parses text files of spectra into vectors, then copies the one asked for into the global
 * observed spectra. The settings must be known before read runs, since run_type, samplesize and
 * num_iter decide what it accepts. use sets each spectrum together with its total, so the two
 * globals stay in step.
 */
#include "run/replicates.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "files/input.h"
#include "likelihood/likelihood.h"
#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

namespace {

// The first num_iter spectra of one file of resamples.
std::vector<std::vector<double>> read_spectra(const std::string& name) {
    // open_for_reading refuses a directory, which would read as an empty file.
    if (!InputFile(open_for_reading(name))) fatal("Error opening replicate file: %s\n", name.c_str());
    std::ifstream in(name);
    if (!in) fatal("Error opening replicate file: %s\n", name.c_str());

    std::vector<std::vector<double>> spectra;
    long count = 0;
    std::string line;
    long line_no = 0;
    while (std::getline(in, line)) {
        line_no++;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        // The k-th number lands at index k: with samplesize = 4, the line "9 3 1 0" becomes {0, 9,
        // 3, 1, 0}.
        std::vector<double> v(static_cast<std::size_t>(samplesize) + 1, 0.0);
        std::istringstream fields(line);
        std::string token;
        int k = 0;
        while (fields >> token) {
            k++;
            char* end = nullptr;
            errno = 0;
            const double x = std::strtod(token.c_str(), &end);
            // strtod stops at the first character it cannot use, so "12x" leaves end on the x;
            // 1e999 overflows and is refused as well.
            if (*end != '\0' || errno == ERANGE || !std::isfinite(x) || x < 0)
                fatal("Error: line %ld of the replicate file %s: '%s' is not a finite number of 0 or "
                      "more\n",
                      line_no, name.c_str(), shown_in_message(token).c_str());
            // Surplus numbers are counted but not stored, so the message below can give the true
            // count without a write past the end of v.
            if (k <= samplesize) v[static_cast<std::size_t>(k)] = x;
        }
        if (k != samplesize)
            fatal("Error: line %ld of the replicate file %s holds %d numbers; samplesize = %d needs "
                  "%d\n",
                  line_no, name.c_str(), k, samplesize, samplesize);
        // The negated test also refuses a NaN total.
        if (!(likelihood_bins_total(v) > 0))
            fatal("Error: line %ld of the replicate file %s holds no SNPs in the bins the likelihood "
                  "uses\n",
                  line_no, name.c_str());
        count++;
        // Lines beyond num_iter are still parsed and checked, so a bad one there ends the run too.
        if (count <= num_iter) spectra.push_back(std::move(v));
    }
    if (count < num_iter)
        fatal("Error: num_iters = %d, but the replicate file %s holds %ld spectra\n", num_iter,
              name.c_str(), count);
    return spectra;
}

}  // namespace

ReplicateSpectra ReplicateSpectra::read(const std::string& selected_name, const std::string& neutral_name) {
    if (run_type != 3)
        fatal("Error: --replicates gives the resamples of a bootstrap; it needs run_type = 3, not %d\n",
              run_type);
    ReplicateSpectra r;
    r.selected_ = read_spectra(selected_name);
    if (!neutral_name.empty()) r.neutral_ = read_spectra(neutral_name);
    return r;
}

void ReplicateSpectra::use(int i) const {
    // i counts from 0 and must stay below num_iter, the number of spectra kept.
    const auto at = static_cast<std::size_t>(i);
    if (read_in_snps || !neutral_data_requested) {
        sfs = selected_[at];
        tot_snps = likelihood_bins_total(selected_[at]);
    }
    // Without a neutral file the neutral globals keep what they held.
    if (!neutral_.empty()) {
        neut_exp_sfs = neutral_[at];
        tot_neutral = likelihood_bins_total(neutral_[at]);
    }
}

}  // namespace dfe
