// Site classes given as BED intervals: 0-based, half-open [start, end).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dfetools {

class BedSet {
public:
    // Reads a BED file (chromosome, start, end, anything after is ignored;
    // "track", "browser" and '#' lines and blank lines are skipped).
    // Throws ToolError naming the file and line on anything else.
    static BedSet read(const std::string& path);

    // Adds [start, end); an interval that touches or overlaps the last one
    // added on its sequence extends it, so sites added in order stay few
    // intervals.
    void add(const std::string& chrom, long long start, long long end);
    // Sorts and merges overlapping intervals; call once after the last add().
    void finish();
    // Whether the 0-based position lies in one of the intervals.
    bool contains(const std::string& chrom, long long pos0) const;
    // Number of positions covered; with `except`, those not covered by it
    // as well. Call after finish() (of both).
    long long positions(const BedSet* except = nullptr) const;
    // The intervals as BED lines (chromosome, start, end), sequences in the
    // order of `order` and any others after them by name; call after
    // finish().
    std::string text(const std::vector<std::string>& order) const;
    // The intervals of every sequence, sorted and merged after finish().
    const std::map<std::string, std::vector<std::pair<long long, long long>>>& intervals() const {
        return intervals_;
    }

private:
    std::map<std::string, std::vector<std::pair<long long, long long>>> intervals_;
};

}  // namespace dfetools
