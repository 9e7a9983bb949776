/*
 * Holds half-open intervals per sequence and answers membership, counting and printing queries on
 * them. Intervals arrive through add(), which joins a new one only to the last in its list;
 * finish() then sorts and merges each list completely. The queries depend on that sorted, disjoint
 * state, so finish() has to run between the last add() and the first query. Reading from a path
 * does both steps itself and returns a set ready for queries.
 */
#include "bed.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "tool_error.h"

namespace dfetools {

namespace {

// Accepts a text only if strtoll consumes it whole: "12x" stops at 'x' and fails, as do negative
// and overflowing numbers. On failure *value is left alone.
bool parse_coordinate(const std::string& text, long long* value) {
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0) return false;
    *value = v;
    return true;
}

}  // namespace

BedSet BedSet::read(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ToolError("cannot open BED file " + path);
    BedSet set;
    std::string line;
    long long line_no = 0;
    while (std::getline(in, line)) {
        line_no++;
        // Without this, an empty line with a CRLF ending would still hold '\r', miss the blank
        // test below and be reported as malformed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line[0] == '#' || line.rfind("track", 0) == 0 || line.rfind("browser", 0) == 0) continue;
        std::istringstream fields(line);
        std::string chrom, start_text, end_text;
        // A missing column leaves its text empty, which parse_coordinate rejects, so short lines
        // end in the error below.
        fields >> chrom >> start_text >> end_text;
        long long start = 0, end = 0;
        if (!parse_coordinate(start_text, &start) || !parse_coordinate(end_text, &end) || end < start)
            throw ToolError(path + ", line " + std::to_string(line_no) +
                            ": expected 'chromosome start end' with 0 <= start <= end");
        set.add(chrom, start, end);
    }
    set.finish();
    // An empty class file is almost always a failed earlier step; reading it
    // would give a spectrum of zeros for that class without a word.
    if (set.intervals_.empty())
        throw ToolError("BED file " + path + " holds no interval of at least one base");
    return set;
}

void BedSet::add(const std::string& chrom, long long start, long long end) {
    // Returning before the map is touched keeps a sequence with only empty intervals out of it;
    // read() relies on this when it tests for an empty set.
    if (end <= start) return;
    auto& list = intervals_[chrom];
    // Only the end can grow, hence the test that start is not before the last interval's start.
    // After [10,20), adding [20,25) gives [10,25), while [5,12) is appended separately and left
    // for finish().
    if (!list.empty() && start >= list.back().first && start <= list.back().second)
        list.back().second = std::max(list.back().second, end);
    else
        list.emplace_back(start, end);
}

void BedSet::finish() {
    for (auto& [chrom, list] : intervals_) {
        std::sort(list.begin(), list.end());
        std::vector<std::pair<long long, long long>> merged;
        for (const auto& iv : list) {
            // Touching intervals merge as well: [0,10) and [10,20) become [0,20). The maximum
            // keeps the longer end when one interval lies inside another.
            if (!merged.empty() && iv.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, iv.second);
            else
                merged.push_back(iv);
        }
        list.swap(merged);
    }
}

bool BedSet::contains(const std::string& chrom, long long pos0) const {
    const auto it = intervals_.find(chrom);
    if (it == intervals_.end()) return false;
    const auto& list = it->second;
    // The last interval starting at or before pos0 is the only candidate,
    // since merged intervals do not overlap.
    auto after = std::upper_bound(list.begin(), list.end(), std::make_pair(pos0, static_cast<long long>(1) << 62));
    // The huge second member places the search key after an interval that starts exactly at pos0.
    // With [10,20) and [30,40), position 30 steps back to the second and is inside, 20 steps back
    // to the first and is outside, and 5 has no candidate.
    if (after == list.begin()) return false;
    --after;
    return pos0 >= after->first && pos0 < after->second;
}

// Counts the full length first, then takes off each overlap with `except`. For [0,10) against
// [4,6) and [8,12) that is 10 - 2 - 2 = 6.
long long BedSet::positions(const BedSet* except) const {
    long long total = 0;
    for (const auto& [chrom, list] : intervals_) {
        for (const auto& iv : list) total += iv.second - iv.first;
        if (!except) continue;
        const auto other = except->intervals_.find(chrom);
        if (other == except->intervals_.end()) continue;
        // Both lists are sorted and merged: one pass over their overlaps.
        std::size_t i = 0, j = 0;
        const auto& b = other->second;
        while (i < list.size() && j < b.size()) {
            const long long lo = std::max(list[i].first, b[j].first);
            const long long hi = std::min(list[i].second, b[j].second);
            if (lo < hi) total -= hi - lo;
            // The interval that ends first cannot meet anything later in the other list, so it is
            // the one to leave behind.
            if (list[i].second < b[j].second)
                i++;
            else
                j++;
        }
    }
    return total;
}

std::string BedSet::text(const std::vector<std::string>& order) const {
    std::string out;
    auto write = [&out](const std::string& chrom, const std::vector<std::pair<long long, long long>>& list) {
        for (const auto& [start, end] : list)
            out += chrom + "\t" + std::to_string(start) + "\t" + std::to_string(end) + "\n";
    };
    std::set<std::string> written;
    for (const auto& chrom : order) {
        const auto it = intervals_.find(chrom);
        // The insert happens only for sequences that have intervals, and it stops a name repeated
        // in `order` from being printed twice.
        if (it != intervals_.end() && written.insert(chrom).second) write(chrom, it->second);
    }
    for (const auto& [chrom, list] : intervals_)
        if (!written.count(chrom)) write(chrom, list);
    return out;
}

}  // namespace dfetools
