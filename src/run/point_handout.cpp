#include "run/point_handout.h"

#include <algorithm>

namespace dfe {

void PointHandout::begin(std::vector<double> costs, std::size_t window) {
    costs_ = std::move(costs);
    handed_.assign(costs_.size(), false);
    window_ = std::max<std::size_t>(1, window);
    first_ = 0;
}

std::size_t PointHandout::pick() {
    const std::size_t end = std::min(costs_.size(), first_ + window_);
    std::size_t best = kNone;
    for (std::size_t u = first_; u < end; u++)
        if (!handed_[u] && (best == kNone || costs_[u] > costs_[best])) best = u;
    if (best != kNone) handed_[best] = true;
    return best;
}

}  // namespace dfe
