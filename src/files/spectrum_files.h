// The neutral expected spectrum file and the observed spectrum (SNP) file:
// whitespace-separated numbers, the j-th number for bin j = 1..samplesize.
#pragma once

#include <string>

namespace dfe {

// Fills neut_exp_sfs[1..samplesize]; ends the run on an open failure, a
// word that is not a number, a value that is negative or not finite, or
// more numbers than bins; warns on a zero, and on standard error on a file
// with fewer numbers than bins (the missing bins are 0).
void read_neut_sfs_file(const std::string& name);

// Fills sfs[1..samplesize] and tot_snps (without the divergence bin when
// fixed is 0 or 3); ends the run as read_neut_sfs_file does, and on a total
// that is not positive.
void read_snp_file(const std::string& name);

}  // namespace dfe
