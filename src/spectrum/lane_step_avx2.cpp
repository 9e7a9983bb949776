// Lane kernels for processors with AVX2: 4 doubles a register, and two
// registers side by side. Compiled with
// AVX2 enabled and fused multiply-adds not (see CMakeLists.txt); called
// only when the processor reports AVX2.
#include "spectrum/lane_step_body.h"
#include "spectrum/lane_step_isa.h"

namespace dfe {

void lane_step_avx2_4(int n, const LaneArrays& a) { lane_step_body<VectorPack<4>>(n, a); }
void lane_step_avx2_8(int n, const LaneArrays& a) { lane_step_body<PairPack<VectorPack<4>>>(n, a); }

}  // namespace dfe
