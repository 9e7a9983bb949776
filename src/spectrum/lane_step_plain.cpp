// Lane kernels of the baseline instruction set. This file is compiled
// without automatic vectorisation, so the interleaved scalar kernels stay
// scalar and can be measured against the vector ones.
#include "spectrum/lane_step_body.h"
#include "spectrum/lane_step_isa.h"

namespace dfe {

void lane_step_single(int n, const LaneArrays& a) { lane_step_body<ScalarPack<1>>(n, a); }
void lane_step_single_shared(int n, const LaneArrays& a, const SharedSize& s, const double* g) {
    lane_step_shared_body<ScalarPack<1>>(n, a, s, g);
}
void lane_step_single_source(int n, const LaneArrays& a, double source) {
    lane_step_source_body<ScalarPack<1>>(n, a, source);
}
void lane_step_single_shared_source(int n, const LaneArrays& a, const SharedSize& s,
                                    const double* g, double source) {
    lane_step_shared_source_body<ScalarPack<1>>(n, a, s, g, source);
}

DFE_LANE_KERNELS(lane_step_scalar2, ScalarPack<2>)
DFE_LANE_KERNELS(lane_step_scalar4, PairPack<ScalarPack<2>>)
DFE_LANE_KERNELS(lane_step_sse2_2, VectorPack<2>)
DFE_LANE_KERNELS(lane_step_sse2_4, PairPack<VectorPack<2>>)

}  // namespace dfe
