// The refine (--refine): after the grid search, the search goes on from the
// best grid point to the maximum of the likelihood between grid points.
//
// The inner search: the distribution parameters, then the misoriented share
// of --misid when it is searched, are coordinates of one vector, each with
// its own bounds and grid step, searched on the spectrum cache of one
// demography: every evaluation is a likelihood evaluation and, at most, new
// cache rows. The outer search, when the grid searched the demography: the
// demographic values whose ranges visit more than one value are the
// coordinates, and each of its evaluations is an inner search on the cache
// of that demography, emptied first, started from the best inner point so
// far. Inside the refine every proposed TAU, TAU_B and TAU_B2 is replaced by
// the end of its time step (time_step_end), so that the likelihood is a
// step function of time, the divergence term included.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace dfe {

// One searched value.
struct RefineCoordinate {
    std::string name;   // as the warnings name it ("p0" .. "p4", "misid")
    double lo = 0;      // lowest value the grid visited
    double hi = 0;      // highest value the grid visited
    double step = 1;    // the grid step: one unit of the scaled coordinate
    double start = 0;   // the value of the best grid point
};

// S at a point inside the bounds (smaller is better); may be non-finite.
using RefineObjective = std::function<double(const std::vector<double>&)>;

struct BoxMinimum {
    std::vector<double> x;  // inside the bounds
    double S = 9.9e99;      // the objective at x
    const char* stop = "size";  // why the last search ended: "size" or "evaluations"
    int evaluations = 0;    // over both searches
};

// The penalised value that the minimiser sees at x (in the coordinates'
// own units): S(clamp(x)) + 1e4 d^2, d the distance of x outside the bounds
// in grid steps, with a non-finite S counted as 9.9e99, so that every value
// is finite. `clamped` receives clamp(x) and `S_clamped` S there.
double penalised_value(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                       const std::vector<double>& x, std::vector<double>* clamped,
                       double* S_clamped);

// The simplex search (GSL's nmsimplex2) in coordinates scaled by each grid
// step, from the start values, first steps one grid step up (down where up
// leaves the bounds); it stops when the simplex is smaller than
// `size_tolerance` grid steps or after `max_evaluations` evaluations, and
// is restarted once from its result. Returns the best point evaluated
// (clamped into the bounds) with its S; among equal values the first.
BoxMinimum minimise_in_box(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                           int max_evaluations = 200, double size_tolerance = 1e-4);

// The limits of a simplex search. With `hard_bound` the evaluations of both
// searches together never exceed max_evaluations: once they are spent, the
// minimiser is given 9.9e99 without an evaluation and the search ends after
// that iteration (stop "evaluations"); without it, each search ends after
// the iteration that reaches the bound. `restart` asks for the second search
// from the first one's result.
struct SearchLimits {
    int max_evaluations = 200;
    double size_tolerance = 1e-4;
    bool hard_bound = false;
    bool restart = true;
};
BoxMinimum minimise_in_box(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                           const SearchLimits& limits);

// The end of the time step of `value`: the time at which the solver's loop
// (t = time_step, t + time_step, ..., by repeated addition) first reaches
// it. A run to any TAU in (end - time_step, end] takes the same steps as a
// run to the end.
double time_step_end(double value, double time_step);

// The profile interval of coordinate k at the minimum S_min at x_min: the
// values v where the profile, the smallest S over the other coordinates with
// coordinate k held at v (each found by minimise_in_box, from the others'
// values at the last profile point inside), lies within `cut` of S_min. Each
// end is found by bisection between the last value inside and the first
// outside, to `tolerance` grid steps; an end whose bound is still inside is
// the bound, with at_lower / at_upper set.
struct ProfileInterval {
    double lo = 0, hi = 0;
    bool at_lower = false, at_upper = false;
    int evaluations = 0;
};
ProfileInterval profile_interval(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                                 std::size_t k, const std::vector<double>& x_min, double S_min,
                                 double cut = 1.92, double tolerance = 1e-3);

// Refines the fit of search `index` (run type 1, or a bootstrap resample):
// the distribution parameters start from param_est[index] (and the
// misoriented share from MISID) on the demography of the best grid point
// (the demographic variables), whose spectra are in the cache; grid_S is
// the grid's smallest S. When the grid searched the demography, the outer
// search moves it too (at most refine_max_evaluations outer evaluations),
// each of its evaluations a record of the checkpoint (point_journal) keyed
// by its demographic values after the grid's points of that search, so that
// a resumed run replays them.
// Writes the refined block to `out` (the refined surface rows to the surface
// file) and leaves the refined point evaluated in full_exp_sfs and the other
// results of LL, its demography in the demographic variables and its spectra
// in the cache. Returns false, after one line on standard output, when
// there is nothing to refine: no block is written then. Without `intervals`
// (a bootstrap resample, whose spread is the bootstrap's) no profile
// interval is searched and the block has no interval lines.
bool refine_fit(std::FILE* out, int index, int num_epochs, double grid_S, bool intervals = true);

// Start-up check of a --refine run: it refines the fit of run type 1 and
// each resample of run type 3 (with an SNP file, or --neutral-data); any
// other run ends the run.
void check_refine_settings();

}  // namespace dfe
