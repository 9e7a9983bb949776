// Lane kernels for processors with AVX-512: 8 doubles a register, and two
// registers side by side. Compiled
// with AVX-512F enabled (see CMakeLists.txt); called only when the processor
// reports AVX-512F. Fused multiply-adds are never formed (-ffp-contract=off).
#include "spectrum/lane_step_body.h"
#include "spectrum/lane_step_isa.h"

namespace dfe {

void lane_step_avx512_8(int n, const LaneArrays& a) { lane_step_body<VectorPack<8>>(n, a); }
void lane_step_avx512_16(int n, const LaneArrays& a) { lane_step_body<PairPack<VectorPack<8>>>(n, a); }

}  // namespace dfe
