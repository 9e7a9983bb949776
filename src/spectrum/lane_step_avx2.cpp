// Lane kernels for processors with AVX2: 4 doubles a register, and two
// registers side by side. Compiled with AVX2 enabled and fused multiply-adds
// not (see CMakeLists.txt); called only when the processor reports AVX2.
#include "spectrum/lane_step_body.h"
#include "spectrum/lane_step_isa.h"

namespace dfe {

DFE_LANE_KERNELS(lane_step_avx2_4, VectorPack<4>)
DFE_LANE_KERNELS(lane_step_avx2_8, PairPack<VectorPack<4>>)

}  // namespace dfe
