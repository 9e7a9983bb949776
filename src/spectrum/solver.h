// Crank-Nicolson solution of the forward diffusion equation
//     du/dt = 1/2 d2(D u)/dx2 - d(Q u)/dx,  D = x(1-x)/size,  Q = gamma*x(1-x),
// through a piecewise-constant history of population size, with new
// mutations entering at the frequency of one copy at every time step.
//
// One DiffusionSolver owns all of its vectors (the density, the coefficient
// vectors, the tridiagonal system and the pivot scratch) and the memory of
// its last run, so several solvers can run side by side.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "spectrum/sampling.h"

namespace dfe {

// The demographic history and the constants a run reads.
struct History {
    double OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2;
};
struct SolverConstants {
    double Ne, THETA;
    double delx, delt, al, be, gam, gam2;
    int arsize;
};

// The grid constants derived from Ne, with the operand orders the printed
// digits depend on: delx = 1/(Ne+Ne), delt = 1/(32 Ne), al = delt/(4 delx),
// be = delt/((4 delx) delx), gam = ((delx * -0.5) + 1)(delx delt) 0.125,
// gam2 = ((1 - delx) delt) 0.25, arsize = Ne + Ne truncated.
SolverConstants grid_constants(double Ne, double THETA);

// What a solver remembers of its last run that decides whether the next run
// continues it (and warns that it will not loop). The density itself is not
// part of it: a continued run holds exactly the steps a restart would take,
// so a solver that took this memory from elsewhere recomputes the density.
struct SolverMemory {
    bool has_run = false;
    bool stepped = false;  // whether the last run took any step
    double lasttime = 0.0, last_step = 0.0;
    double lastOMEGA = 0.0, lastOMEGA_B = 0.0, lastTAU_B = 0.0, lastOMEGA_B2 = 0.0,
           lastTAU_B2 = 0.0, lastGAMMA = 0.0;
};

// A run a solver holds, its density included: what a solver in another
// process needs to continue it as this one would, step for step.
struct SolverRun {
    SolverMemory memory;
    bool density_held = false;  // whether density is that of the remembered run
    std::vector<double> density;
};

// True when a run for gamma through h, after a run that left memory m,
// continues that run instead of restarting.
bool continues_run(const SolverMemory& m, double gamma, const History& h);

// The warning of a continued run whose TAU does not pass the last run's end
// (empty when it does): "Warning: current TAU ... tridag will not loop".
std::string continuation_warning(const SolverMemory& m, const History& h);

class DiffusionSolver {
public:
    // Sizes every vector for the grid 0..arsize.
    void allocate(int arsize);
    bool allocated() const { return !u.empty(); }

    // Sizes the density alone: a solver that only a LaneSolver runs, from a
    // restart each time, lending it the vectors of every rebuild. A lane
    // needs no more once its coefficient vectors are in the lanes.
    void allocate_density_only(int arsize);
    bool density_only() const { return allocated() && D.empty(); }

    // Leaves in u the density at the end of history h for coefficient gamma,
    // u[arsize] holding the mass fixed during the history. Continues the
    // previous run when the history and coefficient are unchanged and the
    // new TAU lies beyond its last step; otherwise restarts from equilibrium.
    void tridag(double gamma, const History& h, const SolverConstants& k);

    // Selects the relative size at time t and rebuilds the coefficient
    // vectors when it differs from the size they were built for; true when
    // it rebuilt them.
    bool pop_size(double t, double gamma, const History& h, const SolverConstants& k);

    // Forget the previous run: the next call restarts.
    void forget() { has_run_ = false; }

    // The memory of the last run, and taking one over from another solver
    // (or an earlier process) without its density.
    SolverMemory memory() const;
    void assume_memory(const SolverMemory& m);

    // The run this solver holds, and taking one over, density included,
    // from a solver elsewhere: the next run continues it exactly as that
    // solver's next run would. The coefficient vectors are rebuilt at its
    // first step; they depend on the size, the coefficient and the history
    // alone, so they are the ones that solver held.
    SolverRun held_run() const;
    void continue_from(const SolverRun& r);

    // Forgets the previous run and notes the coefficient of the next run and
    // how much had been said on this thread when it started, so that the
    // continuation warning a known earlier memory would have given can be
    // placed later (see continuation_warning).
    void forget_and_watch_first_run();
    bool watching_first_run() const { return watch_first_; }
    struct FirstRun {
        bool seen = false;
        double gamma = 0.0;
        std::size_t said_before = 0;
    };
    // Takes over the density, vectors and memory of other's last run, as if
    // this solver had made it; what this solver watches of its first run
    // stays as it is.
    void take_run_of(const DiffusionSolver& other);

    // What was noted (seen is false when no run came), and stops watching.
    FirstRun take_first_run() {
        watch_first_ = false;
        return first_run_;
    }

    std::vector<double> u, D, Q, rhs, lft, mid, rt;
    // Depend on the matrix only, so they are formed at each rebuild: the
    // reciprocal pivots of the forward sweep, its multipliers, and the
    // right-hand side's coefficients -lft[i] and mid[i] - 2.
    std::vector<double> piv, mul, neglft, midm2;

    // Memory of the last run.
    double lasttime = 0.0;
    double lastOMEGA = 0.0, lastOMEGA_B = 0.0, lastTAU_B = 0.0, lastOMEGA_B2 = 0.0,
           lastTAU_B2 = 0.0, lastGAMMA = 0.0;
    double oldsize = -1.0;  // size the coefficient vectors were built for; -2 forces a rebuild
    // End-row coefficients of the size the vectors were built for: gam/size
    // and gam2/size.
    double gam_ = 0.0, gam2_ = 0.0;
    int newfreq = 0, newfreq2 = 0;
    double tnew = 0.0, tnew2 = 0.0;

private:
    friend class LaneSolver;  // runs the steps of several solvers together

    void factorise(const SolverConstants& k);
    // The first half of tridag: continue or restart; returns the time of the
    // first step to take.
    double begin_run(double gamma, const History& h, const SolverConstants& k);
    void restart(double gamma, const History& h, const SolverConstants& k);
    void step(double t, double gamma, const History& h, const SolverConstants& k);
    // Exchanges the vectors a rebuild writes with those of other.
    void swap_rebuild_vectors(DiffusionSolver& other);
    // Adds the new mutations of the step at time t to the density whose grid
    // index i is U[i * stride].
    void add_new_mutations(double t, const History& h, const SolverConstants& k, double* U,
                           long stride) const;

    // For a solver of its density only: whose vectors a rebuild borrows.
    DiffusionSolver* lender_ = nullptr;
    bool has_run_ = false;
    double last_step_ = 0.0;     // time of the last step taken since the restart
    bool stepped_ = false;       // whether any step was taken since the restart
    bool density_held_ = false;  // whether u is the density of the remembered run
    bool watch_first_ = false;
    FirstRun first_run_;
};

// The process-wide solver of the run, a part of the model state that lives
// with the spectrum routines: new cache rows computed in order run on it
// (expectedsfs1, the stage look-ahead); the driver sizes it once, and the
// search reads and sets its memory around each point (the first-run watch,
// the memory warning between points).
extern DiffusionSolver solver;

}  // namespace dfe
