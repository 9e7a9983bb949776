// Lane kernels for processors with AVX-512: 8 doubles a register, and two
// registers side by side. Compiled with AVX-512F enabled (see CMakeLists.txt);
// called only when the processor reports AVX-512F. Fused multiply-adds are
// never formed (-ffp-contract=off).
#include "spectrum/lane_step_body.h"
#include "spectrum/lane_step_isa.h"

namespace dfe {

DFE_LANE_KERNELS(lane_step_avx512_8, VectorPack<8>)
DFE_LANE_KERNELS(lane_step_avx512_16, PairPack<VectorPack<8>>)

}  // namespace dfe
