// The spectrum rows that one integration stage is about to request,
// computed ahead.
//
// A midpoint stage knows all of its abscissae before it evaluates them.
// prefetch_spectrum_rows replays the cache look-ups the stage will make, in
// its order, and computes the spectra of the coefficients that will be new
// ahead of the requests: several at a time in the lanes of one solver, on
// all worker threads at once (on the calling thread alone when there is
// one). The rows wait in the cache slots they will occupy; when the stage
// then requests a new row at exactly that slot and coefficient, expectedsfs1
// takes the waiting row instead of computing it, and replays the messages
// its computation produced at that moment. The cache, the solver's memory
// and every line printed are therefore what the one-thread run produces.
#pragma once

namespace dfe {

// Called by a midpoint stage with the coefficients it will request, in
// order.
void prefetch_spectrum_rows(const double* gammas, int count);

// For a new row at slot r for coefficient gamma: true when a waiting row was
// taken (its messages replayed; a fatal condition met while computing it is
// raised now). False when none waits there.
bool take_prefetched_row(int r, double gamma);

// Drops every waiting row.
void clear_prefetched_rows();

// Stops the worker threads (at the end of a run).
void stop_prefetch_workers();

// In a process just forked from one that may have started worker threads:
// those threads do not exist here, so their pool is dropped without being
// joined (its memory stays behind); the next stage starts a pool of its own.
void forget_prefetch_workers_after_fork();

}  // namespace dfe
