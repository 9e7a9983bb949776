#include "spectrum/prefetch.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numeric/arrays.h"
#include "numeric/errors.h"
#include "numeric/thread_pool.h"
#include "run/state.h"
#include "spectrum/cache.h"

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
    std::vector<DiffusionSolver> worker_solvers;
};
Prefetch pf;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Computes one row into its slot, keeping what it says and any fatal
// condition with the row.
void compute_waiting(WaitingRow& w, int slot, const History& h, const SolverConstants& k,
                     double tdiv_time, int fixed_mode, int n, DiffusionSolver& ds) {
    MessageCapture capture(&w.messages);
    try {
        compute_spectrum_row(w.gamma, n, h, k, tdiv_time, fixed_mode, ds, esfs.row(slot));
    } catch (const FatalError& e) {
        w.failed = true;
        w.fatal_text = e.text;
        w.fatal_stream = e.stream;
        w.fatal_status = e.status;
    } catch (const std::bad_alloc&) {
        w.failed = true;
        w.fatal_text = nrerror_report("allocation failure in dvector()");
        w.fatal_stream = Stream::Err;
    }
}

}  // namespace

void clear_prefetched_rows() {
    pf.rows.clear();
    pf.base = 0;
}

void stop_prefetch_workers() {
    clear_prefetched_rows();
    pf.pool.reset();
    pf.worker_solvers.clear();
}

void prefetch_spectrum_rows(const double* gammas, int count) {
    clear_prefetched_rows();
    if (num_threads <= 1 || count < 3 || OUTGROUP || currj < 1 || currj > samplesize) return;
    // The first run of a point computed apart from the points before it must
    // be made where it is requested, so that its place among the messages is
    // known.
    if (solver.watching_first_run()) return;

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

    // The first new row continues from the process-wide solver's memory, as
    // it would in order; if its computation ends the run, nothing after it
    // would have been computed.
    compute_waiting(pf.rows[0], committed, h, c, tdiv_time, fixed_mode, n, solver);
    if (pf.rows[0].failed || k == 1) return;

    if (!pf.pool || pf.pool->workers() != num_threads) {
        pf.pool = std::make_unique<ThreadPool>(num_threads);
        pf.worker_solvers.assign(static_cast<std::size_t>(num_threads), DiffusionSolver{});
    }
    for (auto& ws : pf.worker_solvers)
        if (static_cast<int>(ws.u.size()) != arsize + 1) ws.allocate(arsize);

    // Task 0 is the last new row, computed by the process-wide solver so that
    // its memory ends as it would in order (each of these coefficients
    // differs from the one before it, so each run is a restart and the order
    // of the others does not matter). The rows between go to the workers,
    // each a restart of a worker's solver.
    pf.pool->run(k - 1, [&](int task, int worker) {
        const int i = task == 0 ? k - 1 : task;
        DiffusionSolver* ds = &solver;
        if (task != 0) {
            ds = &pf.worker_solvers[static_cast<std::size_t>(worker)];
            ds->forget();
        }
        compute_waiting(pf.rows[static_cast<std::size_t>(i)], committed + i, h, c, tdiv_time,
                        fixed_mode, n, *ds);
    });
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
