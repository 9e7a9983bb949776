// The degeneracy of every position of every codon, against a count made
// here from the genetic code written out independently: the usual printed
// table, bases in the order T, C, A, G.
#include "genetic_code.h"

#include <gtest/gtest.h>

#include <string>

namespace dfetools {
namespace {

const std::string kBases = "TCAG";
// Row by first base, block by second, column by third: TTT TTC TTA TTG
// TCT ... GGG.
const std::string kTable =
    "FFLLSSSSYY**CC*W"
    "LLLLPPPPHHQQRRRR"
    "IIIMTTTTNNKKSSRR"
    "VVVVAAAADDEEGGGG";

char translate(const std::string& codon) {
    return kTable[kBases.find(codon[0]) * 16 + kBases.find(codon[1]) * 4 + kBases.find(codon[2])];
}

TEST(GeneticCode, EveryCodonAndPosition) {
    int four_fold = 0;
    for (char b0 : kBases)
        for (char b1 : kBases)
            for (char b2 : kBases) {
                const std::string codon{b0, b1, b2};
                SCOPED_TRACE(codon);
                const int index = codon_index(codon.c_str());
                ASSERT_GE(index, 0);
                EXPECT_EQ(amino_acid(index), translate(codon));
                for (int p = 0; p < 3; p++) {
                    int same = 0;
                    for (char other : kBases) {
                        if (other == codon[p]) continue;
                        std::string changed = codon;
                        changed[p] = other;
                        same += translate(changed) == translate(codon);
                    }
                    EXPECT_EQ(synonymous_changes(index, p), same) << "position " << p + 1;
                    if (translate(codon) != '*') four_fold += same == 3;
                }
            }
    // The 61 sense codons: the third position of the eight four-codon
    // boxes (Ala, Gly, Pro, Thr, Val, and Leu CTN, Arg CGN, Ser TCN) is
    // 4-fold, and no other position is.
    EXPECT_EQ(four_fold, 32);
}

TEST(GeneticCode, CaseAndOtherBases) {
    EXPECT_EQ(codon_index("atg"), codon_index("ATG"));
    EXPECT_EQ(amino_acid(codon_index("aTg")), 'M');
    for (const char* bad : {"ATN", "NTG", "A-G", "AUG", "ATR"}) EXPECT_EQ(codon_index(bad), -1) << bad;
}

}  // namespace
}  // namespace dfetools
