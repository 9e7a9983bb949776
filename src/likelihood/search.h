// Exhaustive grid search over the distribution parameters and the six
// demographic parameters for the smallest S of LL.
#pragma once

#include <cstddef>
#include <vector>

#include "likelihood/point_record.h"

namespace dfe {

// Computes the records of demographic points somewhere else (other
// processes). The search hands it the points still to be computed, in loop
// order, and then takes their records one by one in that order.
class PointSupplier {
public:
    virtual ~PointSupplier() = default;
    // False when the search had better compute these `count` points itself,
    // in order.
    virtual bool serves(std::size_t count) const { return count > 0; }
    virtual void begin(const std::vector<DemographicPoint>& todo) = 0;
    virtual PointRecord next() = 0;
};

// Keeps the records of completed points (a checkpoint file). `take` gives
// the kept record of p when there is one; `keep` stores the record of a
// point just completed in loop order.
class PointJournal {
public:
    virtual ~PointJournal() = default;
    virtual bool take(const DemographicPoint& p, PointRecord* r) = 0;
    virtual void keep(const PointRecord& r) = 0;
};

// Used by FindMaxLikelihood when set and the search empties the cache at
// every demographic point (otherwise the points share the cache and are
// computed here, in order).
extern PointSupplier* point_supplier;
extern PointJournal* point_journal;

// Computes one demographic point: sets the demographic variables to it,
// empties the cache (when `empty_cache`), runs the distribution loops and
// records everything it says and finds. In order (`detached` false), the
// solver goes on from its memory and the messages are printed as they come;
// detached, the solver starts without memory and nothing is printed.
PointRecord compute_point(const DemographicPoint& p, bool detached, bool empty_cache = true);

// Applies a record in loop order: for a point not computed here, places its
// continuation warning, prints its messages and takes over its solver
// memory; raises its fatal condition; raises max_eps. The record is left
// final (what a point computed in order records).
void replay_point(PointRecord& r, bool computed_here);

// The demographic points of search `index` in loop order. Leaves the
// demographic variables one width past their ends, as the search does.
std::vector<DemographicPoint> demographic_points(int index);

// Searches the grid; leaves the best demographic values in bestOMEGA ...
// bestTAU_B2 and the best distribution parameters in param_est[index];
// returns the smallest S.
double FindMaxLikelihood(int index);

// True when some demographic range of the settings has max > min, so that
// the search empties the cache at every demographic point.
bool demography_is_searched();

// True in a bootstrap whose demography is fixed: one cache serves every
// resample, and the checkpoint keeps each resample's point with the cache
// rows it added.
bool shares_cache_across_searches();

// The cache rows added since row `from` and the row tried first after them,
// into r (a record of work that shares the cache with later work).
void keep_cache_rows(int from, PointRecord* r);

// The cache as the work of r left it; false (and the cache as it was) when
// the record does not continue this cache.
bool restore_cache_rows(const PointRecord& r);

// Ends the run with a message naming the setting when a range the search
// would visit can never be finished (negative or zero width, an infinite
// end, or a step too small to move the loop variable).
void check_search_ranges();

}  // namespace dfe
