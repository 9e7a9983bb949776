// The lane kernels of each instruction set, defined in lane_step_<set>.cpp
// and listed by lane_step.cpp.
#pragma once

#include "spectrum/lane_step.h"

namespace dfe {

void lane_step_scalar2(int n, const LaneArrays& a);
void lane_step_scalar4(int n, const LaneArrays& a);
void lane_step_sse2_2(int n, const LaneArrays& a);
void lane_step_sse2_4(int n, const LaneArrays& a);

#if defined(DFESCAN_X86_LANES)
void lane_step_avx2_4(int n, const LaneArrays& a);
void lane_step_avx2_8(int n, const LaneArrays& a);
void lane_step_avx512_8(int n, const LaneArrays& a);
void lane_step_avx512_16(int n, const LaneArrays& a);
#endif

}  // namespace dfe
