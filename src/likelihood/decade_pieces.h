// Integration pieces that follow the scale of a distribution of selection
// coefficients: one midpoint piece per decade of |gamma|, from 1e-5 (below
// it codes 6 and 9 take the mass as neutral) to a bound.
//
// A settings file's few pieces with a half-infinite end lose the mass of a
// wide distribution: the midpoints of (-inf, -1] never reach beyond the
// stage limit's smallest abscissa (about gamma = -17 for 15 stages), so a
// gamma density of small shape and large scale keeps a fraction of its
// weight. A piece per decade samples every scale alike.
#pragma once

#include <vector>

namespace dfe {

struct IntegrationPiece {
    int type;  // 1..4 as on an `I` line
    double a, b;
};

constexpr double kDecadePiecesStart = 1e-5;
constexpr double kDecadePiecesDefaultBound = 1e4;
constexpr double kDecadePiecesMaxBound = 1e12;

// True for the distribution codes whose weight has mass at gamma > 0 by
// design (normals, gamma on both signs, the two-sided exponential): they get
// the beneficial decades too. The others are deleterious only (and codes 6,
// 8, 9 and 12 cannot be asked for gamma > 0 in a piece: their weight is a
// flat 1 there or refuses it).
bool has_beneficial_side(int code);

// The pieces for distribution `code` up to |gamma| = bound (1e-5 < bound):
// midpoint pieces [-e_{k+1}, -e_k] for the decades e_k = 1e-5, 1e-4, ...
// (the last one ends at bound), in increasing gamma, then for codes with a
// beneficial side the mirrored pieces [e_k, e_{k+1}], in increasing gamma.
std::vector<IntegrationPiece> decade_pieces(int code, double bound);

// Makes `pieces` the integration pieces the likelihood uses (num_pieces,
// int_type, min_int, max_int of the process-wide state); at most kMaxPieces.
void set_integration_pieces(const std::vector<IntegrationPiece>& pieces);

}  // namespace dfe
