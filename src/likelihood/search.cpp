#include "likelihood/search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "files/output.h"
#include "files/surface_file.h"
#include "likelihood/likelihood.h"
#include "likelihood/misorientation.h"
#include "likelihood/surface_rows.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "state/state.h"

namespace dfe {

namespace {
// Width of one range: (max - min) / count, or 1.0 for a degenerate range,
// whose upper end is then set to its lower end (NaN ends count as degenerate).
double range_width(double lo, double& hi, double count) {
    if (hi > lo) return (hi - lo) / count;
    hi = lo;
    return 1.0;
}

struct DemographicRange {
    const char* name;
    double* lo;
    double* hi;
    double* count;
};

DemographicRange demographic_ranges[6] = {
    {"OMEGA", &minOMEGA, &maxOMEGA, &stepOMEGA},       {"TAU", &minTAU, &maxTAU, &stepTAU},
    {"OMEGA_B", &minOMEGA_B, &maxOMEGA_B, &stepOMEGA_B}, {"TAU_B", &minTAU_B, &maxTAU_B, &stepTAU_B},
    {"OMEGA_B2", &minOMEGA_B2, &maxOMEGA_B2, &stepOMEGA_B2},
    {"TAU_B2", &minTAU_B2, &maxTAU_B2, &stepTAU_B2},
};

void check_range(const char* name, double lo, double hi, double count) {
    bool bad = std::isinf(lo) || std::isinf(hi);
    double width = 1.0;
    double top = std::fabs(lo);
    if (!bad && hi > lo) {
        width = (hi - lo) / count;
        top = std::fmax(std::fabs(lo), std::fabs(hi));
        // An interval count of 0 gives an infinite width: one value only.
        if (!(width > 0)) bad = true;
    }
    if (!bad && !std::isinf(width) && !std::isnan(top)) {
        // The loop adds the width by repeated addition: it must move the
        // variable at the largest magnitude the range reaches.
        const double spacing = std::nextafter(top, std::numeric_limits<double>::infinity()) - top;
        if (!(2 * width > spacing)) bad = true;
    }
    if (bad)
        fatal("Error: the search range %s = %g %g %g cannot be searched: give finite ends and a "
              "positive number of intervals\n",
              name, lo, hi, count);
}
}  // namespace

bool demography_is_searched() {
    for (const auto& r : demographic_ranges)
        if (*r.hi > *r.lo) return true;
    return false;
}

bool shares_cache_across_searches() { return run_type == 3 && !demography_is_searched(); }

void keep_cache_rows(int from, PointRecord* r) {
    const auto cols = static_cast<std::size_t>(samplesize) + 1;
    r->carries_cache = true;
    r->cache_from = from;
    r->cache_guess = iguess;
    r->cache_rows.clear();
    for (int row = from; row < iter; row++) r->cache_rows.insert(r->cache_rows.end(), esfs.row(row), esfs.row(row) + cols);
}

bool restore_cache_rows(const PointRecord& r) {
    const auto cols = static_cast<std::size_t>(samplesize) + 1;
    if (r.cache_from != iter || r.cache_rows.size() % cols != 0) return false;
    const auto rows = static_cast<std::int64_t>(r.cache_rows.size() / cols);
    esfs.ensure_rows(iter + rows);
    for (std::int64_t k = 0; k < rows; k++)
        std::copy(r.cache_rows.begin() + static_cast<std::ptrdiff_t>(k * static_cast<std::int64_t>(cols)),
                  r.cache_rows.begin() + static_cast<std::ptrdiff_t>((k + 1) * static_cast<std::int64_t>(cols)),
                  esfs.row(iter + static_cast<int>(k)));
    iter += static_cast<int>(rows);
    iguess = r.cache_guess;
    return true;
}

void check_search_ranges() {
    for (const auto& r : demographic_ranges) check_range(r.name, *r.lo, *r.hi, *r.count);
    for (int d = 0; d < num_dims; d++) {
        const std::string name = format("P %d", d);
        check_range(name.c_str(), minp[d], maxp[d], step[d]);
    }
}

PointSupplier* point_supplier = nullptr;
PointJournal* point_journal = nullptr;

namespace {
struct DemographicWidths {
    double OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2;
};

DemographicWidths demographic_widths() {
    DemographicWidths w;
    w.OMEGA = range_width(minOMEGA, maxOMEGA, stepOMEGA);
    w.TAU = range_width(minTAU, maxTAU, stepTAU);
    w.OMEGA_B = range_width(minOMEGA_B, maxOMEGA_B, stepOMEGA_B);
    w.TAU_B = range_width(minTAU_B, maxTAU_B, stepTAU_B);
    w.OMEGA_B2 = range_width(minOMEGA_B2, maxOMEGA_B2, stepOMEGA_B2);
    w.TAU_B2 = range_width(minTAU_B2, maxTAU_B2, stepTAU_B2);
    return w;
}

// Widths of the distribution loops; unused dimensions take one value.
void distribution_widths(double w[5]) {
    for (int d = 0; d < num_dims; d++) w[d] = range_width(minp[d], maxp[d], step[d]);
    for (int d = num_dims; d < 5; d++) {
        maxp[d] = minp[d];
        w[d] = 1.0;
    }
}
}  // namespace

std::vector<DemographicPoint> demographic_points(int index) {
    const DemographicWidths w = demographic_widths();
    std::vector<DemographicPoint> points;
    for (OMEGA = minOMEGA; maxOMEGA >= OMEGA; OMEGA += w.OMEGA)
    for (OMEGA_B = minOMEGA_B; maxOMEGA_B >= OMEGA_B; OMEGA_B += w.OMEGA_B)
    for (TAU_B = minTAU_B; maxTAU_B >= TAU_B; TAU_B += w.TAU_B)
    for (OMEGA_B2 = minOMEGA_B2; maxOMEGA_B2 >= OMEGA_B2; OMEGA_B2 += w.OMEGA_B2)
    for (TAU_B2 = minTAU_B2; maxTAU_B2 >= TAU_B2; TAU_B2 += w.TAU_B2)
    for (TAU = minTAU; maxTAU >= TAU; TAU += w.TAU) {
        DemographicPoint p;
        p.search = index;
        p.index = static_cast<std::int64_t>(points.size());
        p.OMEGA = OMEGA;
        p.OMEGA_B = OMEGA_B;
        p.TAU_B = TAU_B;
        p.OMEGA_B2 = OMEGA_B2;
        p.TAU_B2 = TAU_B2;
        p.TAU = TAU;
        points.push_back(p);
    }
    return points;
}

PointRecord compute_point(const DemographicPoint& p, bool detached, bool empty_cache) {
    double w[5];
    distribution_widths(w);
    PointRecord rec;
    rec.point = p;
    OMEGA = p.OMEGA;
    OMEGA_B = p.OMEGA_B;
    TAU_B = p.TAU_B;
    OMEGA_B2 = p.OMEGA_B2;
    TAU_B2 = p.TAU_B2;
    TAU = p.TAU;
    // The cached spectra belong to one demographic point.
    if (empty_cache) iter = 0;
    const double eps_before = max_eps;
    max_eps = 0;
    if (detached) solver.forget_and_watch_first_run();
    // With --surface every evaluation is a row; the point's rows travel in
    // its record and reach the file when the point is replayed.
    const bool surface = !surface_filename.empty();
    const int resample = run_type == 3 ? p.search + 1 : 0;
    SurfaceRows rows;
    // One evaluation at the current point: its surface row and the best.
    auto consider = [&](double S) {
        if (surface) {
            const double demography[6] = {OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2};
            rows.add(resample, demography, param, num_dims, S, surface_extra_values());
        }
        if (S < rec.best) {
            rec.best = S;
            for (int d = 0; d < num_dims; d++) rec.best_param[d] = param[d];
            rec.best_misid = MISID;
        }
    };
    std::vector<double> assembled;  // the unmixed expected spectrum, with --misid
    {
        // What the point says is kept in its record only where the record
        // travels (to rank 0, into a checkpoint); a point computed in order
        // prints as it goes, and keeping its log would cost memory without
        // bound.
        std::optional<MessageCapture> capture;
        if (detached || (point_journal && (empty_cache || shares_cache_across_searches())))
            capture.emplace(&rec.messages, !detached);
        try {
            for (param[0] = minp[0]; maxp[0] >= param[0]; param[0] += w[0])
            for (param[1] = minp[1]; maxp[1] >= param[1]; param[1] += w[1])
            for (param[2] = minp[2]; maxp[2] >= param[2]; param[2] += w[2])
            for (param[3] = minp[3]; maxp[3] >= param[3]; param[3] += w[3])
            for (param[4] = minp[4]; maxp[4] >= param[4]; param[4] += w[4]) {
                if (!misid_requested) {
                    consider(LL(1));
                    continue;
                }
                // The expected spectrum is assembled once (the integrations
                // are the cost); every misoriented share is scored on it.
                assemble_expected_spectrum();
                assembled = full_exp_sfs;
                for (int k = 0; k < misid_count(); k++) {
                    MISID = misid_value(k);
                    full_exp_sfs = assembled;
                    consider(score_expected_spectrum(1));
                }
            }
        } catch (const FatalError& e) {
            rec.failed = true;
            rec.fatal_text = e.text;
            rec.fatal_stream = e.stream;
            rec.fatal_status = e.status;
        }
    }
    rec.surface_rows = rows.take();
    rec.has_misid = misid_requested;
    rec.max_eps = max_eps;
    max_eps = eps_before;
    if (detached) {
        const DiffusionSolver::FirstRun first = solver.take_first_run();
        rec.ran = rec.open = first.seen;
        rec.first_run_gamma = first.gamma;
        rec.first_run_at = first.said_before;
    } else {
        rec.ran = true;
    }
    if (rec.ran) rec.end_memory = solver.memory();
    return rec;
}

void replay_point(PointRecord& r, bool computed_here) {
    if (!computed_here) {
        const SolverMemory before = solver.memory();
        if (r.open) {
            const History h = r.point.history();
            if (continues_run(before, r.first_run_gamma, h))
                r.messages.insert(static_cast<std::size_t>(r.first_run_at),
                                  continuation_warning(before, h));
            r.open = false;
        }
        say_text(r.messages);
        flush_messages();
        if (!r.ran) {
            r.ran = true;
            r.end_memory = before;
        }
        solver.assume_memory(r.end_memory);
    }
    if (r.failed) throw FatalError(r.fatal_text, r.fatal_stream, r.fatal_status);
    if (surface_file_open()) write_surface_rows(r.surface_rows);
    if (r.max_eps > max_eps) max_eps = r.max_eps;
}

double FindMaxLikelihood(int index) {
    if (run_type == 2)
        fatal("Gradient search is not yet supported in this version of korrin; please use grid "
              "search\n");

    double w[5];
    distribution_widths(w);

    say("num_dims=%d:\n", num_dims);
    for (int d = 0; d < num_dims; d++)
        say("minp=%f,maxp=%f,step=%f,s=%f\n", minp[d], maxp[d], step[d], w[d]);

    const std::vector<DemographicPoint> points = demographic_points(index);
    const double end_values[6] = {OMEGA, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2, TAU};

    // Without a demographic range every evaluation shares one cache: the
    // single point is computed here. Otherwise each point is a unit that a
    // journal may hold and a supplier may compute.
    const bool units = demography_is_searched();
    // A bootstrap at fixed demography: each resample's single point is kept
    // with the cache rows it added, for they serve every later resample.
    const bool keeps_cache = shares_cache_across_searches();
    PointJournal* journal = (units || keeps_cache) ? point_journal : nullptr;
    PointSupplier* supplier = units ? point_supplier : nullptr;

    double best = 9.9e99;
    bool improved = false;
    double best_param[5] = {0, 0, 0, 0, 0};
    double best_misid = misid_lo;
    // Each point's best is the first of its smallest S; the strict
    // comparison across points in loop order keeps the first overall.
    auto merge = [&](const PointRecord& r) {
        if (!(r.best < best)) return;
        best = r.best;
        improved = true;
        for (int d = 0; d < num_dims; d++) best_param[d] = r.best_param[d];
        best_misid = r.best_misid;
        bestOMEGA = r.point.OMEGA;
        bestTAU = r.point.TAU;
        bestOMEGA_B = r.point.OMEGA_B;
        bestTAU_B = r.point.TAU_B;
        bestOMEGA_B2 = r.point.OMEGA_B2;
        bestTAU_B2 = r.point.TAU_B2;
    };

    std::size_t k = 0;
    PointRecord rec;
    while (journal && k < points.size() && journal->take(points[k], &rec)) {
        if (keeps_cache && !(rec.carries_cache && restore_cache_rows(rec)))
            fatal("Error: the checkpoint's record of resample %d does not continue the spectrum "
                  "cache of this run; remove the checkpoint file %s to start afresh\n",
                  index + 1, checkpoint_filename.c_str());
        replay_point(rec, false);
        merge(rec);
        check_writes_so_far();
        k++;
    }
    if (supplier && k < points.size() && supplier->serves(points.size() - k)) {
        supplier->begin(std::vector<DemographicPoint>(points.begin() + static_cast<std::ptrdiff_t>(k), points.end()));
        for (; k < points.size(); k++) {
            rec = supplier->next();
            BUG_CHECK(same_point(rec.point, points[k]));
            replay_point(rec, false);
            merge(rec);
            if (journal) journal->keep(rec);
            check_writes_so_far();
        }
    }
    for (; k < points.size(); k++) {
        const int rows_before = iter;
        rec = compute_point(points[k], false, units);
        if (keeps_cache && journal) keep_cache_rows(rows_before, &rec);
        replay_point(rec, true);
        merge(rec);
        if (journal) journal->keep(rec);
        // A failed write ends the run after the point, which the checkpoint
        // keeps.
        check_writes_so_far();
    }

    // The loop variables end as the nested loops leave them: one width past
    // their last values.
    OMEGA = end_values[0];
    OMEGA_B = end_values[1];
    TAU_B = end_values[2];
    OMEGA_B2 = end_values[3];
    TAU_B2 = end_values[4];
    TAU = end_values[5];
    if (!points.empty())
        for (int d = 0; d < 5; d++) {
            for (param[d] = minp[d]; maxp[d] >= param[d]; param[d] += w[d]) {
            }
        }

    if (!improved) {
        // No point scored below 9.9e99: report the first grid point.
        for (int d = 0; d < num_dims; d++) best_param[d] = minp[d];
        best_misid = misid_lo;
        bestOMEGA = minOMEGA;
        bestTAU = minTAU;
        bestOMEGA_B = minOMEGA_B;
        bestTAU_B = minTAU_B;
        bestOMEGA_B2 = minOMEGA_B2;
        bestTAU_B2 = minTAU_B2;
    }
    for (int d = 0; d < num_dims; d++) {
        param_est[index][d] = best_param[d];
        say("param_est[%d][%d] = %f\n", index, d, param_est[index][d]);
    }
    // The misoriented share of the fit follows the distribution parameters.
    if (misid_requested) param_est[index][num_dims] = best_misid;
    say("maxL = %f\n", best);
    return best;
}

}  // namespace dfe
