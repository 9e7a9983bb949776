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
            ds.step(plan.start[e] + (static_cast<double>(i) + 0.5) * dt, gamma, h, ke);
    }
}

}  // namespace dfe
