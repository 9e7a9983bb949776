// Lane kernels of the baseline instruction set. This file is compiled
// without automatic vectorisation, so the interleaved scalar kernels stay
// scalar and can be measured against the vector ones.
#include "spectrum/lane_step_body.h"
#include "spectrum/lane_step_isa.h"

namespace dfe {

void lane_step_single(int n, const LaneArrays& a) { lane_step_body<ScalarPack<1>>(n, a); }

void lane_step_scalar2(int n, const LaneArrays& a) { lane_step_body<ScalarPack<2>>(n, a); }
void lane_step_scalar4(int n, const LaneArrays& a) { lane_step_body<PairPack<ScalarPack<2>>>(n, a); }
void lane_step_sse2_2(int n, const LaneArrays& a) { lane_step_body<VectorPack<2>>(n, a); }
void lane_step_sse2_4(int n, const LaneArrays& a) { lane_step_body<PairPack<VectorPack<2>>>(n, a); }

}  // namespace dfe
