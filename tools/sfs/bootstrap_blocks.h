// Block bootstrap of the two spectra of dfescan-sfs vcf: the sequences are
// cut into consecutive blocks of a fixed number of bases, and every
// replicate is made of as many blocks as there are, drawn with replacement.
// One draw serves both site classes, so a replicate's neutral and selected
// spectra (and their numbers of sites) come from the same stretches of the
// genome and stay paired.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bed.h"

namespace dfetools {

struct BlockBootstrapOptions {
    long long block_size = 0;  // bases per block; 0: no bootstrap
    int replicates = 0;
    std::uint64_t seed = 1;
};

// Uniform draws of block indices from a seed. The generator is the 64-bit
// Mersenne Twister, whose output the C++ standard fixes, with an unbiased
// reduction to the range written here (the library's distributions may
// differ between implementations), so a seed gives the same draws
// everywhere.
class BlockDraw {
public:
    explicit BlockDraw(std::uint64_t seed);
    std::uint64_t below(std::uint64_t count);  // uniform in 0..count-1, count >= 1

private:
    std::mt19937_64 engine_;
};

class BlockBootstrap {
public:
    BlockBootstrap(const BlockBootstrapOptions& opt, int n);

    // Every record read, used or not: the sequences and their extent.
    void saw(const std::string& chrom, long long pos0);
    // A site used in the spectrum of its class; bins are entries 0..n.
    void add(bool neutral, const std::string& chrom, long long pos0, const std::vector<double>& bins);
    // The numbers of sites of each class: with BED files, the positions of
    // each class outside the other (the sequences the BED files name take
    // part, as far as they reach); without, the sites used.
    void count_sites_from_beds(const BedSet& neutral, const BedSet& selected);

    // The three files of the replicates as (path, text) pairs:
    // PREFIX.boot.neutral.sfs, PREFIX.boot.selected.sfs and PREFIX.boot.sites.
    std::vector<std::pair<std::string, std::string>> files(const std::string& prefix);

    long long blocks() const;  // the number of blocks, once the input is read

private:
    struct Block {
        std::vector<double> neutral, selected;  // entries 0..n
        double sites_neutral = 0, sites_selected = 0;
    };
    Block& block(const std::string& chrom, long long pos0);
    int sequence(const std::string& chrom);

    BlockBootstrapOptions opt_;
    int n_;
    bool sites_from_beds_ = false;
    std::vector<std::string> names_;             // sequences in order of first appearance
    std::map<std::string, int> index_;           // name -> position in names_
    std::vector<long long> last_;                // last 0-based position of each sequence
    std::map<std::pair<int, long long>, Block> filled_;  // blocks holding any site
};

}  // namespace dfetools
