#include "likelihood/decade_pieces.h"

#include <cstdio>
#include <cstdlib>

#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

bool has_beneficial_side(int code) {
    switch (code) {
    case 4: case 5: case 7: case 11: case 14: case 22: return true;
    default: return false;
    }
}

namespace {
// 10^k as the decimal literal reads, so that every edge is the double a
// settings line "1e-3" would give (pow need not round to it).
double decimal_power(int k) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", k);
    return std::strtod(text, nullptr);
}
}  // namespace

std::vector<IntegrationPiece> decade_pieces(int code, double bound) {
    // Edges 1e-5, 1e-4, ... below bound, then bound itself.
    std::vector<double> edges;
    for (int k = -5; decimal_power(k) < bound; k++) edges.push_back(decimal_power(k));
    edges.push_back(bound);

    std::vector<IntegrationPiece> pieces;
    for (std::size_t i = edges.size() - 1; i > 0; i--)
        pieces.push_back({1, -edges[i], -edges[i - 1]});
    if (has_beneficial_side(code))
        for (std::size_t i = 0; i + 1 < edges.size(); i++)
            pieces.push_back({1, edges[i], edges[i + 1]});
    return pieces;
}

void set_integration_pieces(const std::vector<IntegrationPiece>& pieces) {
    BUG_CHECK(pieces.size() <= static_cast<std::size_t>(kMaxPieces));
    num_pieces = 0;
    for (const IntegrationPiece& p : pieces) {
        int_type[num_pieces] = p.type;
        min_int[num_pieces] = p.a;
        max_int[num_pieces] = p.b;
        num_pieces++;
    }
}

}  // namespace dfe
