#include "genetic_code.h"

namespace dfetools {

namespace {

// The standard code with the codons in the order of codon_index: AAA, AAC,
// AAG, AAT, ACA, ... TTT, sixteen to a line by first base.
const char kCode[65] =
    "KNKNTTTTRSRSIIMI"   // A..
    "QHQHPPPPRRRRLLLL"   // C..
    "EDEDAAAAGGGGVVVV"   // G..
    "*Y*YSSSS*CWCLFLF";  // T..

int base_index(char b) {
    switch (b) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': return 3;
        default: return -1;
    }
}

}  // namespace

int codon_index(const char* codon) {
    const int b0 = base_index(codon[0]), b1 = base_index(codon[1]), b2 = base_index(codon[2]);
    if (b0 < 0 || b1 < 0 || b2 < 0) return -1;
    return b0 * 16 + b1 * 4 + b2;
}

char amino_acid(int codon) { return kCode[codon]; }

int synonymous_changes(int codon, int position) {
    const int weight = position == 0 ? 16 : position == 1 ? 4 : 1;
    const int own = (codon / weight) % 4;
    int same = 0;
    for (int b = 0; b < 4; b++) {
        if (b == own) continue;
        if (kCode[codon + (b - own) * weight] == kCode[codon]) same++;
    }
    return same;
}

}  // namespace dfetools
