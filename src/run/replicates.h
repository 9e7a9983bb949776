// Resamples given as a file (--replicates FILE): one observed spectrum a
// line, bins 1..samplesize, each the spectrum of one bootstrap replicate
// made elsewhere (block bootstraps of linked sites, published replicates).
// Lines that begin with '#' and blank lines are skipped. In run type 3 they
// take the place of the Poisson draws, in file order.
#pragma once

#include <string>
#include <vector>

namespace dfe {

class ReplicateSpectra {
public:
    // Reads the file and checks it against the settings: run type 3, at
    // least num_iter spectra, each of samplesize finite numbers of 0 or more
    // with SNPs in the likelihood's bins. Ends the run with a message
    // otherwise. Keeps the first num_iter spectra.
    static ReplicateSpectra read(const std::string& name);

    // sfs[0..n] and tot_snps become those of resample i, as reading it as
    // the SNP file would make them.
    void use(int i) const;

private:
    std::vector<std::vector<double>> spectra_;  // entries 0..n, entry 0 is 0
};

}  // namespace dfe
