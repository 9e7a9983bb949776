#include "run/point_handout.h"

#include <algorithm>

#include "numeric/errors.h"

namespace dfe {

void PointHandout::begin(std::vector<double> costs, std::size_t window, std::size_t head) {
    const std::vector<std::size_t> ones(costs.size(), 1);
    begin(std::move(costs), ones, window, head);
}

void PointHandout::begin(std::vector<double> costs, const std::vector<std::size_t>& chain_lengths,
                         std::size_t window, std::size_t head) {
    costs_ = std::move(costs);
    handed_.assign(costs_.size(), false);
    chains_.clear();
    chain_of_.assign(costs_.size(), 0);
    std::size_t u = 0;
    for (const std::size_t length : chain_lengths) {
        BUG_CHECK(length > 0 && u + length <= costs_.size());
        Chain c;
        c.first = c.next = u;
        c.count = length;
        for (std::size_t i = u; i < u + length; i++) {
            c.left += costs_[i];
            chain_of_[i] = chains_.size();
        }
        chains_.push_back(c);
        u += length;
    }
    BUG_CHECK(u == costs_.size());
    window_ = std::max<std::size_t>(1, window);
    head_ = head;
    first_ = 0;
}

std::size_t PointHandout::pick() {
    const std::size_t end = std::min(chains_.size(), first_ + window_);
    std::size_t best = kNone;
    for (std::size_t c = first_; c < end; c++) {
        const Chain& ch = chains_[c];
        if (ch.out || ch.next == ch.first + ch.count) continue;
        if (best == kNone && c < first_ + head_) {
            best = c;
            break;
        }
        if (best == kNone || ch.left > chains_[best].left) best = c;
    }
    if (best == kNone) return kNone;
    Chain& ch = chains_[best];
    const std::size_t u = ch.next++;
    handed_[u] = true;
    ch.left -= costs_[u];
    ch.out = ch.next < ch.first + ch.count;
    return u;
}

void PointHandout::done(std::size_t u) {
    BUG_CHECK(u < costs_.size() && handed_[u]);
    chains_[chain_of_[u]].out = false;
}

}  // namespace dfe
