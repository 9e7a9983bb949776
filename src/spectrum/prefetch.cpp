#include "spectrum/prefetch.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numeric/arrays.h"
#include "numeric/bytes.h"
#include "numeric/errors.h"
#include "numeric/thread_pool.h"
#include "state/state.h"
#include "spectrum/cache.h"
#include "spectrum/lane_solver.h"

namespace dfe {

namespace {

struct WaitingRow {
    double gamma = 0;
    std::string messages;  // what its computation said, replayed when taken
    bool failed = false;
    std::string fatal_text;
    Stream fatal_stream = Stream::Out;
    int fatal_status = 1;
};

struct Prefetch {
    int base = 0;  // cache slot of rows[0]
    std::vector<WaitingRow> rows;
    std::unique_ptr<ThreadPool> pool;
    // The solver of the last new row, each worker's solver, its lane solver
    // and the solvers of its lanes (their density only).
    DiffusionSolver last_row;
    std::vector<DiffusionSolver> worker_solvers;
    std::vector<LaneSolver> worker_lanes;
    std::vector<DiffusionSolver> lane_solvers;
};
Prefetch pf;

// Keeps with the row the fatal condition its computation met.
void keep_failure(WaitingRow& w, const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const FatalError& f) {
        w.failed = true;
        w.fatal_text = f.text;
        w.fatal_stream = f.stream;
        w.fatal_status = f.status;
    } catch (const std::bad_alloc&) {
        w.failed = true;
        w.fatal_text = nrerror_report("allocation failure in dvector()");
        w.fatal_stream = Stream::Err;
    }
}

// Computes one row into its slot, keeping what it says and any fatal
// condition with the row.
void compute_waiting(WaitingRow& w, int slot, const History& h, const SolverConstants& k,
                     double tdiv_time, int fixed_mode, int n, DiffusionSolver& ds) {
    MessageCapture capture(&w.messages);
    try {
        compute_spectrum_row(w.gamma, n, h, k, tdiv_time, fixed_mode, ds, esfs.row(slot));
    } catch (...) {
        keep_failure(w, std::current_exception());
    }
}

// Computes rows first..first+count-1 together, lane l on solvers[l]: what
// each row says, and the fatal condition it meets, stay with that row.
void compute_waiting_group(int first, int count, const History& h, const SolverConstants& k,
                           double tdiv_time, int fixed_mode, int n, LaneSolver& lanes,
                           DiffusionSolver* const* solvers) {
    std::vector<std::string> said(static_cast<std::size_t>(count));
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
    std::vector<double> gammas(static_cast<std::size_t>(count));
    for (int l = 0; l < count; l++) gammas[l] = pf.rows[static_cast<std::size_t>(first + l)].gamma;
    lanes.tridag(solvers, gammas.data(), count, h, k, said.data(), errors.data());
    for (int l = 0; l < count; l++) {
        WaitingRow& w = pf.rows[static_cast<std::size_t>(first + l)];
        w.messages = std::move(said[static_cast<std::size_t>(l)]);
        if (errors[static_cast<std::size_t>(l)]) {
            keep_failure(w, errors[static_cast<std::size_t>(l)]);
            continue;
        }
        MessageCapture capture(&w.messages);
        try {
            finish_spectrum_row(w.gamma, n, h, k, tdiv_time, fixed_mode, solvers[l]->u.data(),
                                esfs.row(pf.base + first + l));
        } catch (...) {
            keep_failure(w, std::current_exception());
        }
    }
}

// Computes accurate rows first..first+count-1 together. Accurate rows keep
// no solver memory, so when the rows together say anything or meet a fatal
// condition they are computed again one by one, each with what it says and
// the condition it meets.
void compute_accurate_group(int first, int count, const History& h, const SolverConstants& k,
                            double tdiv_time, int fixed_mode, int n, DiffusionSolver& ds) {
    std::vector<double> gammas(static_cast<std::size_t>(count));
    std::vector<double*> rows(static_cast<std::size_t>(count));
    for (int l = 0; l < count; l++) {
        gammas[static_cast<std::size_t>(l)] = pf.rows[static_cast<std::size_t>(first + l)].gamma;
        rows[static_cast<std::size_t>(l)] = esfs.row(pf.base + first + l);
    }
    std::string said;
    bool quiet = false;
    {
        MessageCapture capture(&said);
        try {
            compute_accurate_rows(gammas.data(), count, n, h, k, tdiv_time, fixed_mode, rows.data());
            quiet = true;
        } catch (...) {
        }
    }
    if (quiet && said.empty()) return;
    for (int l = 0; l < count; l++)
        compute_waiting(pf.rows[static_cast<std::size_t>(first + l)], pf.base + first + l, h, k,
                        tdiv_time, fixed_mode, n, ds);
}

}  // namespace

void clear_prefetched_rows() {
    pf.rows.clear();
    pf.base = 0;
}

void stop_prefetch_workers() {
    clear_prefetched_rows();
    pf.pool.reset();
    pf.last_row = DiffusionSolver{};
    pf.worker_solvers.clear();
    pf.worker_lanes.clear();
    pf.lane_solvers.clear();
}

void forget_prefetch_workers_after_fork() {
    clear_prefetched_rows();
    static_cast<void>(pf.pool.release());
}

void prefetch_spectrum_rows(const double* gammas, int count) {
    clear_prefetched_rows();
    if (count < 3 || OUTGROUP || currj < 1 || currj > samplesize) return;
    // The first run of a point computed apart from the points before it must
    // be made where it is requested, so that its place among the messages is
    // known. Accurate rows make no solver run, so they need not wait for it.
    if (solver.watching_first_run() && !accurate_level) return;

    // Replay the look-ups: a coefficient matches a committed row (guessed
    // row first, else the lowest) or a row new in this stage (the lowest);
    // otherwise it takes the next slot.
    std::vector<double> fresh;
    std::multimap<double, int> fresh_index;
    const int committed = iter;
    int rows = iter;
    int guess = iguess;
    auto gamma_of_row = [&](int q) { return q < committed ? esfs.row(q)[0] : fresh[q - committed]; };
    for (int i = 0; i < count; i++) {
        const double g = gammas[i];
        int r;
        if (guess >= 0 && guess < rows && std::fabs(gamma_of_row(guess) - g) < 1e-7) {
            r = guess;
        } else {
            r = esfs.find(g, committed, -1);
            if (r == committed) {
                r = rows;
                if (!std::isnan(g)) {
                    for (auto it = fresh_index.lower_bound(g - 2e-7), end = fresh_index.upper_bound(g + 2e-7);
                         it != end; ++it) {
                        const int q = committed + it->second;
                        if (q < r && std::fabs(fresh[it->second] - g) < 1e-7) r = q;
                    }
                }
            }
        }
        if (r == rows) {
            if (rows >= kCacheRows) break;  // the serial request reports the full cache
            fresh.push_back(g);
            if (!std::isnan(g)) fresh_index.emplace(g, static_cast<int>(fresh.size()) - 1);
            rows++;
        }
        guess = r + 1;
    }
    const int k = static_cast<int>(fresh.size());
    if (k == 0) return;

    esfs.ensure_rows(rows);
    pf.base = committed;
    pf.rows.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; i++) {
        pf.rows[static_cast<std::size_t>(i)].gamma = fresh[static_cast<std::size_t>(i)];
        esfs.row(committed + i)[0] = fresh[static_cast<std::size_t>(i)];
    }

    const History h = current_history();
    const SolverConstants c = current_constants();
    const double tdiv_time = tdiv;
    const int fixed_mode = fixed;
    const int n = samplesize;

    // When no row takes a step (TAU within the first step) every row costs
    // next to nothing: compute them in order on the process-wide solver, as
    // the requests would. A row whose computation ends the run is raised
    // when taken, before any row after it, so those are not computed.
    if (!(h.TAU > c.delt)) {
        for (int i = 0; i < k; i++) {
            compute_waiting(pf.rows[static_cast<std::size_t>(i)], committed + i, h, c, tdiv_time,
                            fixed_mode, n, solver);
            if (pf.rows[static_cast<std::size_t>(i)].failed) break;
        }
        return;
    }

    // The first new row continues from the process-wide solver's memory (or
    // restarts), as it would in order, so it runs on that solver. The rows
    // after it are restarts (each of these coefficients differs from the one
    // before it), so they can be computed in any order and on any solver.
    // The rows go to the workers in groups of up to one lane kernel's width,
    // about as many groups as there are workers, so that all of them have
    // work; one thread takes them all in full groups. The last row runs on a
    // solver of its own, which the process-wide solver then copies: a restart
    // that steps rebuilds and writes everything its memory holds, so the
    // copy is the memory that solver would have after computing it. Threads
    // that idle computers lend at the end of a search join in; no number
    // written depends on how many workers there are.
    const int lent = lent_stage_threads ? lent_stage_threads->load(std::memory_order_relaxed) : 0;
    const int workers = std::max(1, num_threads + std::max(0, lent));
    const int width = default_lane_kernel().width;
    const int group = std::min(width, (k + workers - 1) / workers);
    const int groups = (k + group - 1) / group;

    if (workers > 1 && (!pf.pool || pf.pool->workers() != workers)) {
        pf.pool = std::make_unique<ThreadPool>(workers);
        pf.worker_solvers.clear();
        pf.worker_lanes.clear();
        pf.lane_solvers.clear();
    }
    const auto w = static_cast<std::size_t>(workers);
    if (static_cast<int>(pf.last_row.u.size()) != arsize + 1) pf.last_row.allocate(arsize);
    if (pf.worker_solvers.size() < w) pf.worker_solvers.resize(w);
    for (auto& ws : pf.worker_solvers)
        if (static_cast<int>(ws.u.size()) != arsize + 1) ws.allocate(arsize);
    if (group > 1 && !accurate_level) {
        if (pf.worker_lanes.size() < w) pf.worker_lanes.resize(w);
        for (auto& wl : pf.worker_lanes)
            if (wl.arsize() != arsize) wl.allocate(arsize);
        if (pf.lane_solvers.size() < w * width) pf.lane_solvers.resize(w * width);
        for (auto& ls : pf.lane_solvers)
            if (static_cast<int>(ls.u.size()) != arsize + 1) ls.allocate_density_only(arsize);
    }

    auto run_group = [&](int q, int worker) {
        const int first = q * group;
        const int members = std::min(group, k - first);
        if (accurate_level && members > 1) {
            // Accurate rows leave the solvers alone.
            compute_accurate_group(first, members, h, c, tdiv_time, fixed_mode, n,
                                   pf.worker_solvers[static_cast<std::size_t>(worker)]);
            return;
        }
        std::vector<DiffusionSolver*> solvers(static_cast<std::size_t>(members));
        for (int l = 0; l < members; l++) {
            const int row = first + l;
            if (row == 0) {
                solvers[l] = &solver;
                continue;
            }
            if (row == k - 1) {
                solvers[l] = &pf.last_row;
            } else if (members == 1) {
                solvers[l] = &pf.worker_solvers[static_cast<std::size_t>(worker)];
            } else {
                solvers[l] = &pf.lane_solvers[static_cast<std::size_t>(worker) * width + l];
            }
            solvers[l]->forget();
        }
        if (members == 1) {
            compute_waiting(pf.rows[static_cast<std::size_t>(first)], committed + first, h, c,
                            tdiv_time, fixed_mode, n, *solvers[0]);
        } else {
            compute_waiting_group(first, members, h, c, tdiv_time, fixed_mode, n,
                                  pf.worker_lanes[static_cast<std::size_t>(worker)], solvers.data());
        }
    };
    if (workers == 1) {
        for (int q = 0; q < groups; q++) run_group(q, 0);
    } else {
        pf.pool->run(groups, run_group);
    }
    // If the first row ends the run, the solver keeps what that row left.
    // Accurate rows leave the solvers alone.
    if (k > 1 && !pf.rows[0].failed && !accurate_level) solver.take_run_of(pf.last_row);
}

bool take_prefetched_row(int r, double gamma) {
    const int i = r - pf.base;
    if (pf.rows.empty() || i < 0 || i >= static_cast<int>(pf.rows.size()) ||
        !same_bits(pf.rows[static_cast<std::size_t>(i)].gamma, gamma)) {
        // Rows can only be taken in their order; anything else means the
        // waiting rows no longer apply.
        clear_prefetched_rows();
        return false;
    }
    WaitingRow& w = pf.rows[static_cast<std::size_t>(i)];
    say_text(w.messages);
    w.messages.clear();
    if (w.failed) {
        const FatalError e(w.fatal_text, w.fatal_stream, w.fatal_status);
        clear_prefetched_rows();
        throw e;
    }
    return true;
}

}  // namespace dfe
