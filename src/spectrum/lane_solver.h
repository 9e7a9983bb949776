// Several one-coefficient solvers stepped through one history together.
//
// Each lane is a DiffusionSolver of its own: it decides to continue or to
// restart, selects its size and rebuilds its coefficient vectors with its
// own code, and keeps its memory for continuation. Only the arithmetic of
// the steps runs in the lanes of one kernel (lane_step.h), on copies of the
// density and of the coefficient vectors interleaved lane by lane. After a
// run every solver holds exactly what its own tridag would have left: the
// density, the right-hand side, the coefficient vectors and every value of
// its memory. Lanes may start at different times (a continuation next to
// restarts), rebuild at different times and stop at different times.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "spectrum/lane_step.h"
#include "spectrum/solver.h"

namespace dfe {

class LaneSolver {
public:
    explicit LaneSolver(const LaneKernel& kernel = default_lane_kernel());

    int width() const { return kernel_.width; }

    // Whether lanes that share one size form -lft and rt at every step from
    // the grid and their coefficient rather than loading them (on by
    // default: less memory traffic for the same doubles).
    void form_coefficients(bool on) { form_coefficients_ = on; }

    // Sizes the interleaved vectors for the grid 0..arsize.
    void allocate(int arsize);
    int arsize() const { return arsize_; }  // -1 before allocate

    // For l < count <= width(): leaves solvers[l] as solvers[l]->tridag(
    // gammas[l], h, k) would. Each solver must be allocated for k.arsize and
    // appear once. A solver allocated for its density only must restart: it
    // keeps the density, and its memory as after a restart (its coefficient
    // vectors are lent to it for each rebuild and taken back). When messages is given, what lane l says goes to
    // messages[l]; otherwise to the caller's sink, lane by lane as each
    // happens. When errors is given, a fatal condition met by lane l is
    // kept in errors[l] and stops that lane alone (its solver as its own
    // tridag leaves it when it throws); otherwise it is thrown once the
    // other lanes have finished.
    void tridag(DiffusionSolver* const* solvers, const double* gammas, int count, const History& h,
                const SolverConstants& k, std::string* messages = nullptr,
                std::exception_ptr* errors = nullptr);

private:
    struct Buffer {
        std::unique_ptr<double[]> store;
        double* p = nullptr;  // aligned to 64 bytes within store
        void assign(std::size_t count);
    };

    // The vectors lanes of one size share, for the grid (A, B) and for the
    // size shared_size_ (bD, midm2, rt0).
    void share_grid(const SolverConstants& k);
    void share_size(const DiffusionSolver& s, const SolverConstants& k);

    LaneKernel kernel_;
    DiffusionSolver loan_;  // the vectors lent to a density-only lane
    bool form_coefficients_ = true;
    int arsize_ = -1;
    Buffer u_, rhs_, piv_, mul_, neglft_, midm2_, rt_, gam_, gam2_, gammas_;
    Buffer A_, B_, bD_, shared_midm2_;
    double grid_delx_ = 0;  // delx of A and B; 0 before the first run
    bool size_shared_ = false;
    double shared_size_ = 0, shared_al_ = 0, shared_rt0_ = 0;
};

}  // namespace dfe
