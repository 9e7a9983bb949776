// Time stepping with a whole number of steps in every epoch.
//
// Each epoch of the history (first change, second change, reference size
// until TAU) gets m steps, its length divided by the time step of the base
// grid and rounded to the nearest integer (at least one for an epoch of
// positive length). A grid f times finer takes exactly f m steps of length
// L / (f m), so every epoch ends on a step boundary on every grid and the
// solver's error is a smooth function of the step: what extrapolation over
// grids needs.
#pragma once

#include "spectrum/solver.h"

namespace dfe {

struct WholeStepPlan {
    // Per epoch (B, B2, reference size): start time, length, steps on the
    // base grid.
    double start[3];
    double length[3];
    long long steps[3];
    long long total() const { return steps[0] + steps[1] + steps[2]; }
};

// The plan of history h for the base time step delt.
WholeStepPlan whole_step_plan(const History& h, double delt);

// The solver constants of grid k with the time step dt in place of k.delt,
// formed as grid_constants forms them.
SolverConstants with_time_step(const SolverConstants& k, double dt);

// Leaves in ds.u the density at the end of history h for coefficient gamma
// on grid k (ds allocated for k.arsize), taking `factor` times the plan's
// steps in every epoch; u[arsize] holds the mass fixed on the way. Each step
// is taken at the middle of its interval, so that the size belongs to the
// epoch the step lies in. The new mutations of a step enter the
// Crank-Nicolson right-hand side at grid index 1, with the first moment of
// the default's input. Always starts from the equilibrium density and keeps
// no memory of the run.
void run_whole_steps(double gamma, const History& h, const WholeStepPlan& plan, int factor,
                     const SolverConstants& k, DiffusionSolver& ds);

}  // namespace dfe
