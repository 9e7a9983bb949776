#include "spectrum/lane_step.h"

#include <cstring>

#include "spectrum/lane_step_isa.h"

namespace dfe {

namespace {

std::vector<LaneKernel> list_kernels() {
    std::vector<LaneKernel> k = {
        {"single", 1, lane_step_single, lane_step_single_shared, lane_step_single_source, lane_step_single_shared_source},
        {"scalar2", 2, lane_step_scalar2, lane_step_scalar2_shared, lane_step_scalar2_source, lane_step_scalar2_shared_source},
        {"scalar4", 4, lane_step_scalar4, lane_step_scalar4_shared, lane_step_scalar4_source, lane_step_scalar4_shared_source},
        {"sse2-2", 2, lane_step_sse2_2, lane_step_sse2_2_shared, lane_step_sse2_2_source, lane_step_sse2_2_shared_source},
        {"sse2-4", 4, lane_step_sse2_4, lane_step_sse2_4_shared, lane_step_sse2_4_source, lane_step_sse2_4_shared_source},
    };
#if defined(DFESCAN_X86_LANES)
    // The processor's own report, which also says whether the system saves
    // the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        k.push_back({"avx2-4", 4, lane_step_avx2_4, lane_step_avx2_4_shared, lane_step_avx2_4_source, lane_step_avx2_4_shared_source});
        k.push_back({"avx2-8", 8, lane_step_avx2_8, lane_step_avx2_8_shared, lane_step_avx2_8_source, lane_step_avx2_8_shared_source});
    }
    if (__builtin_cpu_supports("avx512f")) {
        k.push_back({"avx512-8", 8, lane_step_avx512_8, lane_step_avx512_8_shared, lane_step_avx512_8_source, lane_step_avx512_8_shared_source});
        k.push_back({"avx512-16", 16, lane_step_avx512_16, lane_step_avx512_16_shared, lane_step_avx512_16_source, lane_step_avx512_16_shared_source});
    }
#endif
    return k;
}

}  // namespace

const std::vector<LaneKernel>& available_lane_kernels() {
    static const std::vector<LaneKernel> kernels = list_kernels();
    return kernels;
}

const LaneKernel& default_lane_kernel() {
    static const LaneKernel* const chosen = [] {
        // Of the kernels of at most 8 lanes (the 16-lane one is faster but
        // holds twice the memory), the fastest on one core at Ne 1000 and
        // 5000: one AVX-512 register, two AVX2 registers, two SSE2 ones.
        for (const char* name : {"avx512-8", "avx2-8", "sse2-4"})
            for (const LaneKernel& k : available_lane_kernels())
                if (std::strcmp(k.name, name) == 0) return &k;
        return &available_lane_kernels().front();
    }();
    return *chosen;
}

}  // namespace dfe
