// The lane kernels of each instruction set, defined in lane_step_<set>.cpp
// and listed by lane_step.cpp: for each pack, the step that loads every
// coefficient vector and the step that forms -lft and rt anew, each without
// and with the source of the accurate step.
#pragma once

#include "spectrum/lane_step.h"

// Defines the three steps of one pack under the names NAME, NAME_shared and
// NAME_source.
#define DFE_LANE_KERNELS(NAME, PACK)                                                  \
    void NAME(int n, const LaneArrays& a) { lane_step_body<PACK>(n, a); }             \
    void NAME##_shared(int n, const LaneArrays& a, const SharedSize& s, const double* g) { \
        lane_step_shared_body<PACK>(n, a, s, g);                                      \
    }                                                                                 \
    void NAME##_source(int n, const LaneArrays& a, double source) {                   \
        lane_step_source_body<PACK>(n, a, source);                                    \
    }                                                                                 \
    void NAME##_shared_source(int n, const LaneArrays& a, const SharedSize& s,        \
                              const double* g, double source) {                       \
        lane_step_shared_source_body<PACK>(n, a, s, g, source);                       \
    }
#define DFE_DECLARE_LANE_KERNELS(NAME)                                                    \
    void NAME(int n, const LaneArrays& a);                                             \
    void NAME##_shared(int n, const LaneArrays& a, const SharedSize& s, const double* g); \
    void NAME##_source(int n, const LaneArrays& a, double source);                     \
    void NAME##_shared_source(int n, const LaneArrays& a, const SharedSize& s, const double* g, \
                              double source);

namespace dfe {

DFE_DECLARE_LANE_KERNELS(lane_step_scalar2)
DFE_DECLARE_LANE_KERNELS(lane_step_scalar4)
DFE_DECLARE_LANE_KERNELS(lane_step_sse2_2)
DFE_DECLARE_LANE_KERNELS(lane_step_sse2_4)
void lane_step_single_shared(int n, const LaneArrays& a, const SharedSize& s, const double* g);
void lane_step_single_source(int n, const LaneArrays& a, double source);
void lane_step_single_shared_source(int n, const LaneArrays& a, const SharedSize& s,
                                    const double* g, double source);

#if defined(DFESCAN_X86_LANES)
DFE_DECLARE_LANE_KERNELS(lane_step_avx2_4)
DFE_DECLARE_LANE_KERNELS(lane_step_avx2_8)
DFE_DECLARE_LANE_KERNELS(lane_step_avx512_8)
DFE_DECLARE_LANE_KERNELS(lane_step_avx512_16)
#endif

}  // namespace dfe
