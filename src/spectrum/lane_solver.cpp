#include "spectrum/lane_solver.h"

#include <cstdint>
#include <vector>

#include "numeric/errors.h"

namespace dfe {

void LaneSolver::Buffer::assign(std::size_t count) {
    store.reset(new double[count + 8]());
    const auto a = reinterpret_cast<std::uintptr_t>(store.get());
    p = store.get() + ((64 - a % 64) % 64) / sizeof(double);
}

LaneSolver::LaneSolver(const LaneKernel& kernel) : kernel_(kernel) {}

void LaneSolver::allocate(int arsize) {
    const auto n = (static_cast<std::size_t>(arsize) + 1) * static_cast<std::size_t>(kernel_.width);
    for (Buffer* b : {&u_, &rhs_, &piv_, &mul_, &neglft_, &midm2_, &rt_}) b->assign(n);
    for (Buffer* b : {&gam_, &gam2_, &gammas_}) b->assign(static_cast<std::size_t>(kernel_.width));
    for (Buffer* b : {&A_, &B_, &bD_, &shared_midm2_}) b->assign(static_cast<std::size_t>(arsize) + 1);
    loan_.allocate(arsize);
    arsize_ = arsize;
    grid_delx_ = 0;
    size_shared_ = false;
}

void LaneSolver::share_grid(const SolverConstants& k) {
    if (grid_delx_ == k.delx) return;
    // The factors of Q = A (B gamma), formed as the rebuild forms them.
    for (int i = 1; i <= k.arsize - 1; i++) {
        const double x = i * k.delx;
        A_.p[i] = (1 - 2 * x) * 0.5 + x;
        B_.p[i] = (1 - x) * (2 * x);
    }
    grid_delx_ = k.delx;
    size_shared_ = false;
}

void LaneSolver::share_size(const DiffusionSolver& s, const SolverConstants& k) {
    for (int i = 0; i <= k.arsize; i++) bD_.p[i] = k.be * s.D[i];
    for (int i = 1; i <= k.arsize - 1; i++) shared_midm2_.p[i] = s.midm2[i];
    shared_al_ = k.al;
    shared_rt0_ = s.rt[0];
    shared_size_ = s.oldsize;
    size_shared_ = true;
}

namespace {

// Copies a solver's vector into lane l of an interleaved one, or back.
void to_lane(const std::vector<double>& v, double* lanes, int l, int width, int n) {
    for (int i = 0; i <= n; i++) lanes[static_cast<long>(i) * width + l] = v[i];
}
void from_lane(const double* lanes, int l, int width, int n, std::vector<double>& v) {
    for (int i = 0; i <= n; i++) v[i] = lanes[static_cast<long>(i) * width + l];
}

}  // namespace

void LaneSolver::tridag(DiffusionSolver* const* solvers, const double* gammas, int count,
                        const History& h, const SolverConstants& k, std::string* messages,
                        std::exception_ptr* errors) {
    const int W = kernel_.width;
    const int n = k.arsize;
    BUG_CHECK(count >= 0 && count <= W && arsize_ == n);

    struct Lane {
        double t = 0;
        bool running = false;
        bool stepped = false;  // whether the kernel has stepped this lane yet
        bool built = false;    // whether its vectors were rebuilt in this call
        std::exception_ptr error;
    };
    std::vector<Lane> lanes(static_cast<std::size_t>(count));

    // Runs f for lane l with its messages captured, keeping what it throws.
    auto as_lane = [&](int l, auto&& f) {
        std::unique_ptr<MessageCapture> capture;
        if (messages) capture = std::make_unique<MessageCapture>(&messages[l]);
        try {
            f();
            return true;
        } catch (...) {
            lanes[static_cast<std::size_t>(l)].error = std::current_exception();
            return false;
        }
    };
    // A lane stops: the density and right-hand side of its steps go back to
    // its solver.
    auto stop = [&](int l) {
        Lane& lane = lanes[static_cast<std::size_t>(l)];
        lane.running = false;
        if (!lane.stepped) return;
        from_lane(u_.p, l, W, n, solvers[l]->u);
        if (!solvers[l]->density_only()) from_lane(rhs_.p, l, W, n, solvers[l]->rhs);
    };
    // The coefficient vectors a lane's solver holds go into its place.
    auto load_coefficients = [&](int l) {
        const DiffusionSolver& s = *solvers[l];
        to_lane(s.piv, piv_.p, l, W, n);
        to_lane(s.mul, mul_.p, l, W, n);
        to_lane(s.neglft, neglft_.p, l, W, n);
        to_lane(s.midm2, midm2_.p, l, W, n);
        to_lane(s.rt, rt_.p, l, W, n);
        gam_.p[l] = s.gam_;
        gam2_.p[l] = s.gam2_;
    };

    int running = 0;
    for (int l = 0; l < count; l++) {
        DiffusionSolver& s = *solvers[l];
        BUG_CHECK(s.allocated() && static_cast<int>(s.u.size()) == n + 1);
        Lane& lane = lanes[static_cast<std::size_t>(l)];
        if (!as_lane(l, [&] { lane.t = s.begin_run(gammas[l], h, k); })) continue;
        if (!(lane.t < h.TAU)) {
            s.lasttime = lane.t;
            continue;
        }
        lane.running = true;
        running++;
        to_lane(s.u, u_.p, l, W, n);
        // A continuation steps with the vectors its solver was left with; a
        // restart rebuilds at its first step.
        if (s.density_only()) {
            BUG_CHECK(s.oldsize == -2.0);
        } else {
            load_coefficients(l);
        }
        gammas_.p[l] = gammas[l];
    }
    share_grid(k);

    while (running > 0) {
        // Each lane selects its size; a lane whose size changed copies its
        // rebuilt coefficient vectors into its place.
        for (int l = 0; l < count; l++) {
            Lane& lane = lanes[static_cast<std::size_t>(l)];
            if (!lane.running) continue;
            DiffusionSolver& s = *solvers[l];
            // A solver of its density only rebuilds in the loan's vectors,
            // which are taken back once in the lanes.
            const bool borrows = s.density_only();
            s.lender_ = &loan_;
            bool rebuilt = false;
            const bool ok = as_lane(l, [&] { rebuilt = s.pop_size(lane.t, gammas[l], h, k); });
            if (ok && rebuilt) {
                load_coefficients(l);
                lane.built = true;
                if (!size_shared_ || !(s.oldsize == shared_size_)) share_size(s, k);
            }
            if (borrows && !s.density_only()) s.swap_rebuild_vectors(loan_);
            s.lender_ = nullptr;
            if (!ok) {
                stop(l);
                running--;
                continue;
            }
            BUG_CHECK(lane.built || !borrows);  // its first step rebuilt
        }
        if (running == 0) break;

        // The vectors of one size serve every lane only when each running
        // lane built its own for that size and this grid in this call.
        bool shared = form_coefficients_ && size_shared_;
        for (int l = 0; l < count && shared; l++) {
            const Lane& lane = lanes[static_cast<std::size_t>(l)];
            if (lane.running && !(lane.built && solvers[l]->oldsize == shared_size_)) shared = false;
        }

        // Lanes that have stopped, or hold no solver, are stepped along
        // with the rest; their values are never read again.
        const LaneArrays arrays{u_.p,     rhs_.p, piv_.p, mul_.p, neglft_.p,
                                midm2_.p, rt_.p,  gam_.p, gam2_.p};
        if (shared) {
            const SharedSize sz{A_.p, B_.p, bD_.p, shared_midm2_.p, shared_al_, shared_rt0_};
            kernel_.step_shared(n, arrays, sz, gammas_.p);
        } else {
            kernel_.step(n, arrays);
        }

        for (int l = 0; l < count; l++) {
            Lane& lane = lanes[static_cast<std::size_t>(l)];
            if (!lane.running) continue;
            DiffusionSolver& s = *solvers[l];
            lane.stepped = true;
            s.add_new_mutations(lane.t, h, k, u_.p + l, W);
            s.last_step_ = lane.t;
            s.stepped_ = true;
            lane.t = lane.t + k.delt;
            if (!(lane.t < h.TAU)) {
                s.lasttime = lane.t;
                stop(l);
                running--;
            }
        }
    }

    for (int l = 0; l < count; l++) {
        const std::exception_ptr& e = lanes[static_cast<std::size_t>(l)].error;
        if (!e) continue;
        if (errors) {
            errors[l] = e;
        } else {
            std::rethrow_exception(e);
        }
    }
}

}  // namespace dfe
