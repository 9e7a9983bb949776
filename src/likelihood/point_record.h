// One demographic point of the grid search as a unit of work, and the record
// of its outcome that the search replays in loop order.
//
// A point is computed with an emptied spectrum cache; the only state that
// passes from one point to the next is the solver's memory of its last run.
// A point computed in order prints as it goes and its record is final. A
// point computed apart (on another process, without the memory the points
// before it leave) records where its first solver run started among its
// messages, so that the replay can place the continuation warning the
// earlier memory would have given.
//
// Records travel as bytes (between processes, and into a checkpoint file): a
// sequence of fields, each a tag, a length and the field's bytes. A reader
// keeps fields whose tag it does not know in `extra`, so further per-point
// payload is one more tag.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "numeric/errors.h"
#include "spectrum/solver.h"

namespace dfe {

struct DemographicPoint {
    int search = 0;          // the search (0, or the bootstrap resample)
    std::int64_t index = 0;  // position in loop order within the search
    double OMEGA = 0, OMEGA_B = 0, TAU_B = 0, OMEGA_B2 = 0, TAU_B2 = 0, TAU = 0;

    History history() const { return History{OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2}; }
};

struct PointRecord {
    DemographicPoint point;
    std::string messages;    // everything the point said, in order
    double best = 9.9e99;    // smallest S of the point (9.9e99 when none is smaller)
    double best_param[5] = {0, 0, 0, 0, 0};
    double max_eps = 0;      // largest integration error recorded in the point
    // With --misid: the misoriented share of the point's best evaluation.
    bool has_misid = false;
    double best_misid = 0;

    // The solver's memory after the point; without a run in the point
    // (`ran` false) the memory before it passes on.
    bool ran = false;
    SolverMemory end_memory;

    // Computed apart: the point's first run still needs its continuation
    // warning decided (at messages offset first_run_at).
    bool open = false;
    double first_run_gamma = 0;
    std::uint64_t first_run_at = 0;

    // A fatal condition met in the point, raised when it is replayed.
    bool failed = false;
    std::string fatal_text;
    Stream fatal_stream = Stream::Out;
    int fatal_status = 1;

    std::string surface_rows;  // the point's rows of the likelihood surface (--surface)

    // A point of a search whose demography is fixed shares the cache with
    // every later search (the resamples of a bootstrap): the rows it added,
    // rows cache_from.. of the cache (each samplesize + 1 doubles), and the
    // row tried first after it, so that replaying the point leaves the cache
    // as computing it did.
    bool carries_cache = false;
    std::int64_t cache_from = 0;
    std::vector<double> cache_rows;
    int cache_guess = 0;

    std::map<std::uint32_t, std::string> extra;  // fields of later tags, carried as they are
};

// The field of a record that is an evaluation of the refine's outer search
// (likelihood/refine writes and reads its contents; the record carries it in
// `extra`). Tags 1..9 are the fields above.
constexpr std::uint32_t kRefineEvaluationTag = 10;

std::string encode_point_record(const PointRecord& r);

// False when the bytes are not a well-formed record.
bool decode_point_record(const std::string& bytes, PointRecord* r);

// The same demographic point (search, index and every value, bit for bit).
bool same_point(const DemographicPoint& a, const DemographicPoint& b);

}  // namespace dfe
