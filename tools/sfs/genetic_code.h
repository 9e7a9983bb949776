// The standard genetic code and the degeneracy of codon positions.
#pragma once

namespace dfetools {

// Index 0..63 of a codon written in A, C, G, T (upper or lower case), the
// first base most significant (A=0, C=1, G=2, T=3); -1 when a base is
// anything else.
int codon_index(const char* codon);

// The amino acid of a codon index in one-letter code, '*' for a stop.
char amino_acid(int codon);

// How many of the three other bases at `position` (0, 1 or 2) keep the
// amino acid. A change to or from a stop counts as a change, so 0 means
// the position is 0-fold degenerate and 3 means 4-fold.
int synonymous_changes(int codon, int position);

}  // namespace dfetools
