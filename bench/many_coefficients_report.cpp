// The cost per coefficient of a likelihood assembly that computes many new
// spectra: the default at Ne 5000 against --accurate at Ne 800.
//
// One assembly (every bin integrated over every piece) from an empty cache,
// for a gamma distribution of -gamma with shape 0.3 and scale 100 over the
// pieces midexpN (0, -1) and midpnt (-1, 0); n 100, THETA 500, equilibrium
// at size 2, then the reference size for TAU 0.5. The same assembly at
// equilibrium (TAU 0: no step taken, every spectrum from the stationary
// density) gives the part of the cost that is not the history's; the cost
// per coefficient is the history's time per new coefficient less that of
// the equilibrium run, so it leaves out the stationary start, the sampling
// and the integration itself.
//
// Usage: dfescan_many_coefficients_report [THREADS [default|accurate|both [only]]]
//   Runs on one thread and on THREADS (default: the processor count), both
//   modes unless one is named; "only" leaves out the run on one thread.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "likelihood/romberg.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "spectrum/prefetch.h"
#include "state/state.h"
#include "support/model.h"

namespace dfe {
namespace {

struct Assembly {
    int coefficients;
    double seconds;
};

Assembly assemble(int level, double ne, double tau, int threads) {
    test::ModelSettings m;
    m.samplesize = 100;
    m.Ne = ne;
    m.THETA = 500;
    m.distrib = 6;
    m.num_dims = 2;
    test::set_model(m);
    accurate_level = level;
    num_threads = threads;
    OMEGA = 2;
    TAU = tau;
    param[0] = 0.3;
    param[1] = 100;
    std::string said;
    MessageCapture quiet(&said);
    const auto t0 = std::chrono::steady_clock::now();
    for (currj = 0; currj <= samplesize; currj++) {
        qromo1(expectedsfs1, stage_of_type(4), 0, -1, prefetch_spectrum_rows);
        qromo1(expectedsfs1, stage_of_type(1), -1, 0, prefetch_spectrum_rows);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stop_prefetch_workers();
    num_threads = 1;
    return {iter, s};
}

// Prints one line and returns the cost per coefficient.
double report(const char* mode, int level, double ne, int threads) {
    const Assembly history = assemble(level, ne, 0.5, threads);
    const Assembly still = assemble(level, ne, 0.0, threads);
    const double per = history.seconds / history.coefficients - still.seconds / still.coefficients;
    std::printf("%-10s Ne %5g  %2d thread%s  %4d coefficients %8.3f s  (equilibrium: %4d, %6.3f s)"
                "  %8.2f ms per coefficient\n",
                mode, ne, threads, threads == 1 ? " " : "s", history.coefficients, history.seconds,
                still.coefficients, still.seconds, 1e3 * per);
    std::fflush(stdout);
    return per;
}

}  // namespace
}  // namespace dfe

int main(int argc, char** argv) {
    int all = static_cast<int>(std::thread::hardware_concurrency());
    if (argc > 1) all = std::atoi(argv[1]);
    if (all < 1) all = 1;
    const char* only = argc > 2 ? argv[2] : "";
    const bool plain_too = std::strcmp(only, "accurate") != 0;
    const bool accurate_too = std::strcmp(only, "default") != 0;
    const bool skip_one = argc > 3 && std::strcmp(argv[3], "only") == 0;
    for (int threads : {1, all}) {
        if (skip_one && threads != all) continue;
        const double plain = plain_too ? dfe::report("default", 0, 5000, threads) : 0;
        const double accurate = accurate_too ? dfe::report("--accurate", 2, 800, threads) : 0;
        if (plain_too && accurate_too)
            std::printf("  --accurate / default on %d thread%s: %.3f\n", threads,
                        threads == 1 ? "" : "s", accurate / plain);
        if (threads == all) break;
    }
    return 0;
}
