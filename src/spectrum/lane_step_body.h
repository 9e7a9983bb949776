// The step of lane_step.h written once over a pack of lane values. Included
// only by the files that compile it for one instruction set each; the
// definitions have internal linkage, so code built for a wider instruction
// set never stands in for the baseline's.
//
// A pack type P provides: P::width lanes, load(p) and store(p, v) of width
// consecutive doubles, splat(x), and the operators + - * and unary - lane by
// lane.
#pragma once

#include "spectrum/lane_step.h"

namespace dfe {
namespace {

// Lanes held in one GCC vector of `W` doubles; the compiler splits it into
// as many registers of the target as it needs. Loads and stores go through
// memcpy, so they assume no more than the alignment of a double.
template <int W>
struct VectorPack {
    static constexpr int width = W;
    typedef double V __attribute__((vector_size(8 * W)));
    V v;
    static VectorPack load(const double* p) {
        VectorPack r;
        __builtin_memcpy(&r.v, p, sizeof r.v);
        return r;
    }
    static void store(double* p, VectorPack x) { __builtin_memcpy(p, &x.v, sizeof x.v); }
    // x - 0 is x exactly, signed zeros and NaN included.
    static VectorPack splat(double x) { return {x - V{}}; }
    friend VectorPack operator+(VectorPack a, VectorPack b) { return {a.v + b.v}; }
    friend VectorPack operator-(VectorPack a, VectorPack b) { return {a.v - b.v}; }
    friend VectorPack operator*(VectorPack a, VectorPack b) { return {a.v * b.v}; }
    friend VectorPack operator-(VectorPack a) { return {-a.v}; }
};

// Lanes interleaved in scalar code: each operation is W scalar operations.
template <int W>
struct ScalarPack {
    static constexpr int width = W;
    double v[W];
    static ScalarPack load(const double* p) {
        ScalarPack r;
        for (int l = 0; l < W; l++) r.v[l] = p[l];
        return r;
    }
    static void store(double* p, const ScalarPack& x) {
        for (int l = 0; l < W; l++) p[l] = x.v[l];
    }
    static ScalarPack splat(double x) {
        ScalarPack r;
        for (int l = 0; l < W; l++) r.v[l] = x;
        return r;
    }
#define DFE_SCALAR_PACK_OP(op)                                                \
    friend ScalarPack operator op(const ScalarPack& a, const ScalarPack& b) { \
        ScalarPack r;                                                         \
        for (int l = 0; l < W; l++) r.v[l] = a.v[l] op b.v[l];                \
        return r;                                                             \
    }
    DFE_SCALAR_PACK_OP(+)
    DFE_SCALAR_PACK_OP(-)
    DFE_SCALAR_PACK_OP(*)
#undef DFE_SCALAR_PACK_OP
    friend ScalarPack operator-(const ScalarPack& a) {
        ScalarPack r;
        for (int l = 0; l < W; l++) r.v[l] = -a.v[l];
        return r;
    }
};

// Two packs side by side: two independent chains of operations, so that
// each waits less on the latency of its own.
template <class P>
struct PairPack {
    static constexpr int width = 2 * P::width;
    P a, b;
    static PairPack load(const double* p) { return {P::load(p), P::load(p + P::width)}; }
    static void store(double* p, const PairPack& x) {
        P::store(p, x.a);
        P::store(p + P::width, x.b);
    }
    static PairPack splat(double x) { return {P::splat(x), P::splat(x)}; }
    friend PairPack operator+(const PairPack& x, const PairPack& y) { return {x.a + y.a, x.b + y.b}; }
    friend PairPack operator-(const PairPack& x, const PairPack& y) { return {x.a - y.a, x.b - y.b}; }
    friend PairPack operator*(const PairPack& x, const PairPack& y) { return {x.a * y.a, x.b * y.b}; }
    friend PairPack operator-(const PairPack& x) { return {-x.a, -x.b}; }
};

// Where a step takes the coefficients -lft[i], mid[i] - 2 and rt[i] of row
// i: row(i, ...) is asked for i = 1..n-1 in order during the forward sweep,
// rt_back(j) for j = n-1..0 during the back substitution.

// Loaded lane by lane from the interleaved vectors.
template <class P>
struct LoadedCoefficients {
    const LaneArrays& a;
    static P at(const double* x, int i) { return P::load(x + static_cast<long>(i) * P::width); }
    void row(int i, P* neglft, P* midm2, P* rt) {
        *neglft = at(a.neglft, i);
        *midm2 = at(a.midm2, i);
        *rt = at(a.rt, i);
    }
    P rt_back(int j) const { return at(a.rt, j); }
};

// Formed again, for lanes that share one size, from the vectors of the grid
// and the size with the operations of the rebuild: for 1 <= i <= n-1
//     Q[i] = A[i] (B[i] gamma), A = (1 - 2x) 0.5 + x, B = (1 - x)(2x),
//     rt[i] = al Q[i+1] - bD[i+1], -lft[i] = -((-al) Q[i-1] - bD[i-1]),
// with bD = be D; Q and D are 0 at both ends, and rt[0] is the row-0 value.
// The forward sweep carries Q[i-1] and Q[i] over from the rows before.
template <class P>
struct FormedCoefficients {
    int n;
    const SharedSize& s;
    P gamma, zero = P::splat(0.0), al = P::splat(s.al), nal = P::splat(-s.al);
    P q_left = zero, q_mid = zero;
    FormedCoefficients(int n_, const SharedSize& s_, const double* gammas)
        : n(n_), s(s_), gamma(P::load(gammas)) {
        q_mid = q(1);
    }
    P q(int i) const {
        return i <= 0 || i >= n ? zero : P::splat(s.A[i]) * (P::splat(s.B[i]) * gamma);
    }
    P bd(int i) const { return P::splat(s.bD[i]); }
    void row(int i, P* neglft, P* midm2, P* rt) {
        const P q_right = q(i + 1);
        *neglft = -(nal * q_left - bd(i - 1));
        *midm2 = P::splat(s.midm2[i]);
        *rt = al * q_right - bd(i + 1);
        q_left = q_mid;
        q_mid = q_right;
    }
    P rt_back(int j) const { return j == 0 ? P::splat(s.rt0) : al * q(j + 1) - bd(j + 1); }
};

// Right-hand side from the current u, each row eliminated as soon as it is
// formed (rhs[i] -= m[i-1] rhs[i-1]); then back substitution
// rhs[j] -= rhs[j+1] rt[j] p[j+1], u[j] = rhs[j] p[j]. Every value is formed
// by the same operations, in the same order, as the row-by-row system:
// the printed digits depend on it, so no term may be regrouped. With
// kSource, row 1 adds `source` to its three terms before its elimination.
template <class P, bool kSource = false, class C>
inline void lane_step_with(int n, const LaneArrays& a, C coef, double source = 0.0) {
    constexpr int W = P::width;
    auto at = [](const double* x, int i) { return P::load(x + static_cast<long>(i) * W); };
    auto put = [](double* x, int i, P v) { P::store(x + static_cast<long>(i) * W, v); };
    const P g = P::load(a.gam), g2 = P::load(a.gam2), one = P::splat(1.0);

    P prev = (g2 - g) * at(a.u, 1) + (one - g) * at(a.u, 0);
    put(a.rhs, 0, prev);
    for (int i = 1; i <= n - 1; i++) {
        P neglft, midm2, rt;
        coef.row(i, &neglft, &midm2, &rt);
        P r = neglft * at(a.u, i - 1) - midm2 * at(a.u, i) - rt * at(a.u, i + 1);
        if (kSource && i == 1) r = r + P::splat(source);
        r = r - at(a.mul, i - 1) * prev;
        put(a.rhs, i, r);
        prev = r;
    }
    P next = (g + g2) * at(a.u, n - 1) + (g + one) * at(a.u, n);
    next = next - at(a.mul, n - 1) * prev;
    put(a.rhs, n, next);
    put(a.u, n, next * at(a.piv, n));
    for (int j = n - 1; j >= 0; j--) {
        const P r = at(a.rhs, j) - next * coef.rt_back(j) * at(a.piv, j + 1);
        put(a.u, j, r * at(a.piv, j));
        next = r;
    }
}

template <class P>
inline void lane_step_body(int n, const LaneArrays& a) {
    lane_step_with<P>(n, a, LoadedCoefficients<P>{a});
}

template <class P>
inline void lane_step_source_body(int n, const LaneArrays& a, double source) {
    lane_step_with<P, true>(n, a, LoadedCoefficients<P>{a}, source);
}

template <class P>
inline void lane_step_shared_body(int n, const LaneArrays& a, const SharedSize& s,
                                  const double* gammas) {
    lane_step_with<P>(n, a, FormedCoefficients<P>(n, s, gammas));
}

template <class P>
inline void lane_step_shared_source_body(int n, const LaneArrays& a, const SharedSize& s,
                                         const double* gammas, double source) {
    lane_step_with<P, true>(n, a, FormedCoefficients<P>(n, s, gammas), source);
}

}  // namespace
}  // namespace dfe
