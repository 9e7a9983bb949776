// The one-population .fs text format of other spectrum tools:
//   optional '#' comment lines,
//   a dimension line "SIZE [folded|unfolded] [population names]",
//   a data line of SIZE numbers (entries 0..SIZE-1),
//   an optional mask line of SIZE 0/1 flags (1 = masked).
// For n chromosomes SIZE is n + 1. Entry 0 counts sites where no sampled
// chromosome carries the derived allele, which spectrum files do not hold;
// entries 1..n are bins 1..n, entry n being the fixed differences.
#pragma once

#include <string>
#include <vector>

namespace dfetools {

// The .fs text for bins 1..n (entries 1..n of `bins`): entry 0 is written
// as 0, and entries 0 and n are masked.
std::string fs_text(const std::vector<double>& bins);

struct FsSpectrum {
    std::vector<double> bins;  // entries 1..n as bins 1..n; entry 0 is 0
    bool folded = false;
    std::vector<bool> masked;  // per entry 0..n, the mask line's flags (all false without one)
};

// Parses .fs text; entries 1..n are taken whatever the mask says. Throws
// ToolError on more than one population or a malformed line (`source`
// names the input in the message).
FsSpectrum parse_fs(const std::string& text, const std::string& source);

}  // namespace dfetools
