// One Crank-Nicolson step for several selection coefficients at once.
//
// Every array holds the values of all lanes for one grid index side by
// side: entry i * width + l is lane l at grid index i (0..n). Each lane
// performs exactly the operations of the one-coefficient step, in the same
// order and without fused multiply-adds, so every value is the double the
// one-coefficient step gives; a lane may be one of several held in one
// vector register, or one of several interleaved in scalar code.
#pragma once

#include <vector>

namespace dfe {

struct LaneArrays {
    double* u;    // density, overwritten by the new density
    double* rhs;  // right-hand side, scratch of the step
    // Depend on the matrix only: reciprocal pivots, forward multipliers,
    // -lft, mid - 2 and the super-diagonal rt.
    const double* piv;
    const double* mul;
    const double* neglft;
    const double* midm2;
    const double* rt;
    // One value per lane: the end-row coefficients gam/size and gam2/size.
    const double* gam;
    const double* gam2;
};

// What the lanes of one size share, each vector indexed 0..n: the grid
// vectors A = (1 - 2x) 0.5 + x and B = (1 - x)(2x), bD = be * D, mid - 2,
// al, and rt[0].
struct SharedSize {
    const double* A;
    const double* B;
    const double* bD;
    const double* midm2;
    double al;
    double rt0;
};

using LaneStepFn = void (*)(int n, const LaneArrays& a);
// The step with -lft and rt formed from the shared vectors and each lane's
// coefficient (gammas, one per lane); neglft, midm2 and rt of the lane
// arrays are not read.
using LaneSharedStepFn = void (*)(int n, const LaneArrays& a, const SharedSize& s,
                                  const double* gammas);

// The step with the new mutations of the step, `source`, in the right-hand
// side of row 1 (added after the row's three terms, before its elimination):
// the step of the accurate spectra.
using LaneSourceStepFn = void (*)(int n, const LaneArrays& a, double source);
// The same with -lft and rt formed as in LaneSharedStepFn.
using LaneSharedSourceStepFn = void (*)(int n, const LaneArrays& a, const SharedSize& s,
                                        const double* gammas, double source);

struct LaneKernel {
    const char* name;
    int width;  // lanes per call
    LaneStepFn step;
    LaneSharedStepFn step_shared;
    LaneSourceStepFn step_source;
    LaneSharedSourceStepFn step_shared_source;
};

// The step of one lane, in the baseline instruction set: the step of the
// one-coefficient solver.
void lane_step_single(int n, const LaneArrays& a);

// The kernels this processor can run, narrowest first.
const std::vector<LaneKernel>& available_lane_kernels();

// The kernel a solver of several coefficients uses on this processor: 8
// lanes with AVX-512 (one register) or AVX2 (two), else 4 in the baseline
// instruction set (two registers of 2).
const LaneKernel& default_lane_kernel();

}  // namespace dfe
