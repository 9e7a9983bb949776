#include "spectrum/whole_steps.h"

#include <algorithm>
#include <cmath>

#include "numeric/errors.h"

namespace dfe {

WholeStepPlan whole_step_plan(const History& h, double delt) {
    // The epochs as the size table reads them: (0, TAU_B], (TAU_B,
    // TAU_B + TAU_B2], then the reference size, all cut off at TAU.
    const double end = std::max(h.TAU, 0.0);
    const double b1 = std::min(std::max(h.TAU_B, 0.0), end);
    const double b2 = std::min(std::max(h.TAU_B + h.TAU_B2, b1), end);
    WholeStepPlan p{};
    const double from[3] = {0.0, b1, b2};
    const double to[3] = {b1, b2, end};
    for (int e = 0; e < 3; e++) {
        p.start[e] = from[e];
        p.length[e] = to[e] - from[e];
        p.steps[e] = 0;
        if (p.length[e] > 0) {
            const double m = std::nearbyint(p.length[e] / delt);
            // An epoch shorter than half a step still gets its step, or it
            // would vanish from the history.
            if (!(m < 1e12)) fatal("Error: history too long for --accurate (%f)\n", h.TAU);
            p.steps[e] = std::max(1LL, static_cast<long long>(m));
        }
    }
    return p;
}

SolverConstants with_time_step(const SolverConstants& k, double dt) {
    SolverConstants c = k;
    c.delt = dt;
    c.al = c.delt / (4.0 * c.delx);
    c.be = c.delt / ((4.0 * c.delx) * c.delx);
    c.gam = ((c.delx * -0.5) + 1.0) * (c.delx * c.delt) * 0.125;
    c.gam2 = ((1.0 - c.delx) * c.delt) * 0.25;
    return c;
}

namespace {

// One Crank-Nicolson step of length k.delt at time t, with the new mutations
// of the step (the source integrated over the step) in the right-hand side of
// the system instead of added to u after the solve. With a source s constant
// over the step, M u' = (2I - M) u + s is the trapezoidal rule for the source
// (the same as adding s/2 before the step and s/2 after it), second order
// like the rest of the step; adding s after the solve splits the step with a
// first-order error that is large in the first cells, where the density is
// steepest.
//
// Every new copy enters at grid index 1, whatever the size of the epoch. In
// an epoch of size nu the default step puts (1 - tnew) a at newfreq and
// tnew a at newfreq + 1, with a = nu Ne dt THETA / delx and newfreq + tnew =
// 1/nu; the first moment of that input in grid units is
//     a ((1 - tnew) newfreq + tnew (newfreq + 1)) = a (newfreq + tnew) = a / nu
//   = Ne dt THETA / delx,
// which is the first moment of the amount Ne dt THETA / delx at index 1.
// The diffusion limit this mode extrapolates to sees the input only through
// that moment (the entry frequency goes to 0 with the grid); the entry 1/nu
// cells from 0 is a grid-scale detail whose only effect is a second-order
// remainder, largest in bins 1 and 2.
//
// The elimination and back substitution are those of
// DiffusionSolver::step and must perform the same operations in the same
// order wherever the two coincide (everything but the source).
void accurate_step(double t, double gamma, const History& h, const SolverConstants& k,
                   DiffusionSolver& ds) {
    const int n = k.arsize;
    ds.pop_size(t, gamma, h, k);

    double* U = ds.u.data();
    double* R = ds.rhs.data();
    const double* p = ds.piv.data();
    const double* M = ds.mul.data();
    const double* NL = ds.neglft.data();
    const double* M2 = ds.midm2.data();
    const double* RT = ds.rt.data();
    const double g = ds.gam_, g2 = ds.gam2_;
    const double source = k.Ne * k.delt * k.THETA / k.delx;
    double prev = (g2 - g) * U[1] + (1 - g) * U[0];
    R[0] = prev;
    for (int i = 1; i <= n - 1; i++) {
        double r = NL[i] * U[i - 1] - M2[i] * U[i] - RT[i] * U[i + 1];
        if (i == 1) r += source;
        r = r - M[i - 1] * prev;
        R[i] = r;
        prev = r;
    }
    double next = (g + g2) * U[n - 1] + (g + 1) * U[n];
    next = next - M[n - 1] * prev;
    R[n] = next;
    U[n] = next * p[n];
    for (int j = n - 1; j >= 0; j--) {
        const double r = R[j] - next * RT[j] * p[j + 1];
        U[j] = r * p[j];
        next = r;
    }
}

}  // namespace

void run_whole_steps(double gamma, const History& h, const WholeStepPlan& plan, int factor,
                     const SolverConstants& k, DiffusionSolver& ds) {
    BUG_CHECK(static_cast<int>(ds.u.size()) == k.arsize + 1);
    equilibrium_density(gamma, k.THETA, h.OMEGA, Grid{k.delx, k.arsize}, ds.u.data());
    for (int e = 0; e < 3; e++) {
        const long long m = plan.steps[e] * factor;
        if (m == 0) continue;
        const double dt = plan.length[e] / static_cast<double>(m);
        const SolverConstants ke = with_time_step(k, dt);
        ds.oldsize = -2.0;  // the time step changed: rebuild at the first step
        for (long long i = 0; i < m; i++)
            accurate_step(plan.start[e] + (static_cast<double>(i) + 0.5) * dt, gamma, h, ke, ds);
    }
}

}  // namespace dfe
