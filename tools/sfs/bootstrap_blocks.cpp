/*
 * Cuts each sequence into fixed-size blocks, gathers spectra and site counts per block, and
 * resamples whole blocks with replacement to form bootstrap replicates. Sites enter through add(),
 * and saw() stretches a sequence to positions that carry no counted site. Site numbers come either
 * from the add() calls or from BED intervals, not from both. files() comes last: it lays the
 * blocks of all sequences on one number line, draws from it and returns the finished texts without
 * writing to disk.
 */
#include "bootstrap_blocks.h"

#include <algorithm>
#include <cstdio>

#include "tool_error.h"

namespace dfetools {

BlockDraw::BlockDraw(std::uint64_t seed) : engine_(seed) {}

// Requires count of at least 1, since it is used as a divisor.
std::uint64_t BlockDraw::below(std::uint64_t count) {
    // 2^64 mod count, in unsigned arithmetic: the raw values at or above
    // 2^64 - that remainder would favour the low indices, so they are
    // drawn again (at most half of them, for any count).
    const std::uint64_t spare = (0 - count) % count;
    // For count 10 the remainder is 6, so raw values below 2^64 - 6 are kept, a whole multiple of
    // 10. When count divides 2^64 the remainder is 0 and 0 - spare wraps to 0, which would reject
    // everything; the separate test for 0 prevents an endless loop.
    for (;;) {
        const std::uint64_t x = engine_();
        if (spare == 0 || x < 0 - spare) return x % count;
    }
}

BlockBootstrap::BlockBootstrap(const BlockBootstrapOptions& opt, int n) : opt_(opt), n_(n) {
    // The block size divides positions throughout, so 0 has to be refused before any position
    // arrives.
    if (opt_.block_size < 1) throw ToolError("--bootstrap-blocks needs a block size of at least 1 base");
    if (opt_.replicates < 1) throw ToolError("--replicates needs at least 1 replicate");
}

// Numbers sequences in order of first appearance. names_ and last_ grow together, so the number
// indexes both; -1 in last_ means no position has been seen yet.
int BlockBootstrap::sequence(const std::string& chrom) {
    const auto it = index_.find(chrom);
    if (it != index_.end()) return it->second;
    const int s = static_cast<int>(names_.size());
    names_.push_back(chrom);
    index_.emplace(chrom, s);
    last_.push_back(-1);
    return s;
}

// Keeps the highest position, whatever the order of the calls. It decides how many blocks the
// sequence has, including blocks that hold no site.
void BlockBootstrap::saw(const std::string& chrom, long long pos0) {
    const int s = sequence(chrom);
    last_[static_cast<std::size_t>(s)] = std::max(last_[static_cast<std::size_t>(s)], pos0);
}

// Finds or creates the block holding pos0; with blocks of 100000 bases, position 250000 falls in
// block 2. Going through saw() first keeps each filled block within the range that blocks() and
// files() number.
BlockBootstrap::Block& BlockBootstrap::block(const std::string& chrom, long long pos0) {
    saw(chrom, pos0);
    Block& b = filled_[{sequence(chrom), pos0 / opt_.block_size}];
    // An empty vector marks an entry the lookup has just created. Entry 0 is allocated but unused,
    // so that index j is spectrum entry j.
    if (b.neutral.empty()) {
        b.neutral.assign(static_cast<std::size_t>(n_) + 1, 0.0);
        b.selected = b.neutral;
    }
    return b;
}

void BlockBootstrap::add(bool neutral, const std::string& chrom, long long pos0,
                         const std::vector<double>& bins) {
    Block& b = block(chrom, pos0);
    auto& target = neutral ? b.neutral : b.selected;
    for (std::size_t j = 1; j < target.size() && j < bins.size(); j++) target[j] += bins[j];
    // Each call counts as one site of its class, unless the BED intervals supply the numbers.
    if (!sites_from_beds_) (neutral ? b.sites_neutral : b.sites_selected) += 1;
}

namespace {

using Intervals = std::vector<std::pair<long long, long long>>;

// The positions of `a` outside `b`; both sorted and merged.
Intervals difference(const Intervals& a, const Intervals* b) {
    // For a = [0,10) and b = [3,5), [8,12) the result is [0,3) and [5,8): lo moves to 5, then to
    // 12, and no tail remains.
    if (!b) return a;
    Intervals out;
    std::size_t j = 0;
    for (auto [lo, hi] : a) {
        while (j < b->size() && (*b)[j].second <= lo) j++;
        // j passes only intervals that end before this piece of `a`, which later pieces cannot
        // meet either. The scan uses its own index because one interval of `b` may reach into
        // several pieces of `a`.
        std::size_t k = j;
        while (lo < hi && k < b->size() && (*b)[k].first < hi) {
            if ((*b)[k].first > lo) out.emplace_back(lo, (*b)[k].first);
            lo = std::max(lo, (*b)[k].second);
            k++;
        }
        if (lo < hi) out.emplace_back(lo, hi);
    }
    return out;
}

}  // namespace

void BlockBootstrap::count_sites_from_beds(const BedSet& neutral, const BedSet& selected) {
    // Setting the flag stops later add() calls from counting, and the loop below clears what
    // earlier ones counted, so this may run before or after them. Positions in both classes count
    // for neither.
    sites_from_beds_ = true;
    for (auto& entry : filled_) entry.second.sites_neutral = entry.second.sites_selected = 0;
    for (const bool is_neutral : {true, false}) {
        const auto& mine = (is_neutral ? neutral : selected).intervals();
        const auto& other = (is_neutral ? selected : neutral).intervals();
        for (const auto& [chrom, list] : mine) {
            const auto o = other.find(chrom);
            for (auto [lo, hi] : difference(list, o == other.end() ? nullptr : &o->second)) {
                // Split at block boundaries: [lo, hi) meets the blocks
                // lo/size .. (hi-1)/size.
                while (lo < hi) {
                    // With blocks of 100 bases, [150,320) splits into 50 bases for block 1, 100
                    // for block 2 and 20 for block 3.
                    const long long end = std::min(hi, (lo / opt_.block_size + 1) * opt_.block_size);
                    Block& b = block(chrom, end - 1);
                    (is_neutral ? b.sites_neutral : b.sites_selected) += static_cast<double>(end - lo);
                    lo = end;
                }
            }
        }
    }
}

long long BlockBootstrap::blocks() const {
    long long total = 0;
    // Positions are 0-based, so a last position of 250000 with blocks of 100000 means 3 blocks.
    for (const long long last : last_)
        if (last >= 0) total += last / opt_.block_size + 1;
    return total;
}

std::vector<std::pair<std::string, std::string>> BlockBootstrap::files(const std::string& prefix) {
    // Blocks are numbered sequence by sequence, in the order the sequences
    // were first met; first[s] is the number of sequence s's first block.
    std::vector<long long> first;
    long long total = 0;
    for (const long long last : last_) {
        first.push_back(total);
        if (last >= 0) total += last / opt_.block_size + 1;
    }
    // Also protects the draw below, which cannot work with a count of 0.
    if (total < 1) throw ToolError("--bootstrap-blocks: the VCF holds no record to cut into blocks");

    char buf[160];
    std::snprintf(buf, sizeof buf, "# block bootstrap: seed %llu, %d replicates of %lld blocks of %lld bases\n",
                  static_cast<unsigned long long>(opt_.seed), opt_.replicates, total, opt_.block_size);
    std::string neutral_text = buf, selected_text = buf, sites_text = buf;
    sites_text += "# L_SELECTED\tL_NEUTRAL\n";

    auto line = [](std::string* text, const std::vector<double>& v) {
        char number[40];
        for (std::size_t j = 1; j < v.size(); j++) {
            // 17 significant digits let a double be read back unchanged.
            std::snprintf(number, sizeof number, j == 1 ? "%.17g" : "\t%.17g", v[j]);
            *text += number;
        }
        *text += "\n";
    };

    // One generator serves all replicates; creating it inside the loop would make every replicate
    // the same.
    BlockDraw draw(opt_.seed);
    const std::vector<double> zero(static_cast<std::size_t>(n_) + 1, 0.0);
    for (int r = 0; r < opt_.replicates; r++) {
        std::vector<double> neutral = zero, selected = zero;
        double sites_neutral = 0, sites_selected = 0;
        // As many blocks as the genome holds, added in the order drawn.
        for (long long t = 0; t < total; t++) {
            const long long id = static_cast<long long>(draw.below(static_cast<std::uint64_t>(total)));
            // Picks the last sequence whose first block is at or before id. With 3 and 2 blocks,
            // first is {0, 3}: id 2 is block 2 of sequence 0, and id 3 is block 0 of sequence 1. A
            // sequence without blocks shares its start with the next one and is passed over.
            const auto s = static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), id) -
                                                    first.begin() - 1);
            const auto it = filled_.find({static_cast<int>(s), id - first[s]});
            if (it == filled_.end()) continue;  // a block without sites adds nothing
            const Block& b = it->second;
            // Both spectra and both site counts come from the same drawn blocks, so row r of the
            // three texts describes one replicate and the rows must stay aligned.
            for (std::size_t j = 1; j < neutral.size(); j++) {
                neutral[j] += b.neutral[j];
                selected[j] += b.selected[j];
            }
            sites_neutral += b.sites_neutral;
            sites_selected += b.sites_selected;
        }
        line(&neutral_text, neutral);
        line(&selected_text, selected);
        // Selected comes before neutral here, matching the column header written above.
        std::snprintf(buf, sizeof buf, "%.17g\t%.17g\n", sites_selected, sites_neutral);
        sites_text += buf;
    }
    return {{prefix + ".boot.neutral.sfs", neutral_text},
            {prefix + ".boot.selected.sfs", selected_text},
            {prefix + ".boot.sites", sites_text}};
}

}  // namespace dfetools
