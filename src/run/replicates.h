// Resamples given as files (--replicates FILE, with --neutral-data
// --replicates SELECTED_FILE NEUTRAL_FILE): one observed spectrum a line,
// bins 1..samplesize, each the spectrum of one bootstrap replicate made
// elsewhere (block bootstraps of linked sites, published replicates). Lines
// that begin with '#' and blank lines are skipped. In run type 3 they take
// the place of the Poisson draws, in file order; line i of the neutral file
// belongs with line i of the selected file.
#pragma once

#include <string>
#include <vector>

namespace dfe {

class ReplicateSpectra {
public:
    // Reads the file(s) (`neutral_name` "" for none) and checks them
    // against the settings: run type 3, at least num_iter spectra in each,
    // each of samplesize finite numbers of 0 or more with sites in the
    // likelihood's bins. Ends the run with a message otherwise. Keeps the
    // first num_iter spectra of each.
    static ReplicateSpectra read(const std::string& selected_name, const std::string& neutral_name);

    // The spectra of resample i, as reading them as the SNP file and the
    // neutral file would leave them: sfs[0..n] and tot_snps (unless
    // --neutral-data without an SNP file fits the neutral spectrum alone),
    // and with a neutral file neut_exp_sfs[0..n] and tot_neutral.
    void use(int i) const;

private:
    std::vector<std::vector<double>> selected_, neutral_;  // entries 0..n, entry 0 is 0
};

}  // namespace dfe
