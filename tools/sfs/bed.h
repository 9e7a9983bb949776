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

    void add(const std::string& chrom, long long start, long long end);
    // Sorts and merges overlapping intervals; call once after the last add().
    void finish();
    // Whether the 0-based position lies in one of the intervals.
    bool contains(const std::string& chrom, long long pos0) const;

private:
    std::map<std::string, std::vector<std::pair<long long, long long>>> intervals_;
};

}  // namespace dfetools
