// Timings of the numerical kernels: one full solver run of one coefficient
// and of as many as each lane kernel holds, the sampling
// integrals of a whole spectrum, and one likelihood evaluation with the
// spectrum cache empty and full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "likelihood/likelihood.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "state/state.h"
#include "spectrum/lane_solver.h"
#include "spectrum/sampling.h"
#include "spectrum/solver.h"
#include "support/model.h"

namespace dfe {
namespace {

// The grid constants as start-up derives them from Ne.
SolverConstants constants_for(double ne, double theta) { return grid_constants(ne, theta); }

// Size 2 before the first change, 0.5 for 0.1, 3 for 0.1, then the
// reference size until TAU = 0.5: 16000 steps on a grid of 2001 values.
const History kThreeEpochs{2, 0.5, 0.5, 0.1, 3, 0.1};

// The same shape at Ne = ne, its times scaled by 1000/ne so that every run
// takes about 16000 steps (over 2 ne + 1 grid values).
History three_epochs_at(double ne) {
    const double s = 1000 / ne;
    return History{2, 0.5 * s, 0.5, 0.1 * s, 3, 0.1 * s};
}

// Steps of one run of history h: the time loop of the solver.
double steps_of(const History& h, const SolverConstants& k) {
    double steps = 0;
    for (double t = k.delt; t < h.TAU; t = t + k.delt) steps++;
    return steps;
}

// Wall time per grid value per step per coefficient, over all threads (the
// library adds up the counters of the threads, so each counts its share).
void count_work(benchmark::State& state, const History& h, const SolverConstants& k, int coefs) {
    state.counters["per_value_step_coef"] = benchmark::Counter(
        steps_of(h, k) * (k.arsize + 1) * coefs / state.threads(),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One coefficient: the one-coefficient solver.
void BM_SolverRun(benchmark::State& state) {
    const double ne = static_cast<double>(state.range(0));
    const SolverConstants k = constants_for(ne, 1.0);
    const History h = three_epochs_at(ne);
    DiffusionSolver s;
    s.allocate(k.arsize);
    for (auto _ : state) {
        s.forget();  // every iteration restarts from equilibrium
        s.tridag(-5.0, h, k);
        benchmark::DoNotOptimize(s.u.data());
    }
    count_work(state, h, k, 1);
}

// As many coefficients as the kernel has lanes (-5, -5.5, ...), solved
// together; -lft and rt formed at every step or loaded.
void BM_LaneSolverRun(benchmark::State& state, const LaneKernel* kernel, bool form) {
    const double ne = static_cast<double>(state.range(0));
    const SolverConstants k = constants_for(ne, 1.0);
    const History h = three_epochs_at(ne);
    LaneSolver lanes(*kernel);
    lanes.form_coefficients(form);
    lanes.allocate(k.arsize);
    std::vector<DiffusionSolver> solvers(static_cast<std::size_t>(kernel->width));
    std::vector<DiffusionSolver*> ptrs;
    std::vector<double> gammas;
    for (auto& s : solvers) {
        s.allocate(k.arsize);
        ptrs.push_back(&s);
        gammas.push_back(-5.0 - 0.5 * static_cast<double>(gammas.size()));
    }
    for (auto _ : state) {
        for (auto& s : solvers) s.forget();
        lanes.tridag(ptrs.data(), gammas.data(), kernel->width, h, k);
        benchmark::DoNotOptimize(solvers.back().u.data());
    }
    count_work(state, h, k, kernel->width);
}

// The solver benchmarks at Ne 1000 and 5000, on one thread and on one
// thread per core.
void register_solver_benchmarks() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int threads : {1, cores}) {
        auto* b = benchmark::RegisterBenchmark("BM_SolverRun", BM_SolverRun);
        b->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Threads(threads)->UseRealTime();
        for (const LaneKernel& kernel : available_lane_kernels()) {
            for (bool form : {true, false}) {
                const std::string name = std::string("BM_LaneSolverRun/") + kernel.name +
                                         (form ? "/formed" : "/loaded");
                b = benchmark::RegisterBenchmark(name.c_str(), BM_LaneSolverRun, &kernel, form);
                b->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Threads(threads)->UseRealTime();
            }
        }
    }
}

// The density the spectrum benchmarks integrate: the three-epoch history
// at Ne = 1000 for gamma = -5.
struct SolvedDensity {
    SolverConstants k = constants_for(1000, 1.0);
    DiffusionSolver s;
    Grid g{k.delx, k.arsize};
    SolvedDensity() {
        s.allocate(k.arsize);
        s.tridag(-5.0, kThreeEpochs, k);
    }
};

void BM_SpectrumIntegrals(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const SolvedDensity d;
    std::vector<double> e(static_cast<std::size_t>(n) + 1);
    for (auto _ : state) {
        for (int j = 1; j <= n; j++) e[j] = PRFHazardSC(j, n, d.s.u.data(), d.g);
        benchmark::DoNotOptimize(e.data());
    }
}
BENCHMARK(BM_SpectrumIntegrals)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

// The same spectrum with every bin advancing together (what a new cache row
// uses): one density read per abscissa and tabled sampling probabilities.
void BM_SampleAllBins(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const SolvedDensity d;
    std::vector<double> e(static_cast<std::size_t>(n) + 1);
    for (auto _ : state) {
        sample_all_bins(n, d.s.u.data(), d.g, e.data());
        benchmark::DoNotOptimize(e.data());
    }
}
BENCHMARK(BM_SampleAllBins)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

// A gamma-distributed -gamma (code 6, shape 0.3, scale 50) integrated over
// (-inf, -1] and [-1, 0] for a sample of 20, after a change from size 2 to
// the reference size at TAU = 0.5, on the grid of Ne = 100.
void set_up_likelihood() {
    test::ModelSettings m;
    m.samplesize = 20;
    m.Ne = 100;
    m.THETA = 100;
    m.distrib = 6;
    m.num_dims = 2;
    test::set_model(m);
    OMEGA = 2;
    TAU = 0.5;
    param[0] = 0.3;
    param[1] = 50;
    num_pieces = 2;
    int_type[0] = 4, min_int[0] = 0, max_int[0] = -1;
    int_type[1] = 1, min_int[1] = -1, max_int[1] = 0;
    for (int j = 1; j <= samplesize; j++) sfs[j] = 100.0 / j;
    tot_snps = 0;
    for (int j = 1; j <= samplesize; j++) tot_snps += sfs[j];
}

void BM_LikelihoodEmptyCache(benchmark::State& state) {
    set_up_likelihood();
    std::string said;
    MessageCapture quiet(&said);
    for (auto _ : state) {
        iter = 0;  // every coefficient is computed afresh
        solver.forget();
        benchmark::DoNotOptimize(LL(1));
        said.clear();
    }
    state.counters["rows"] = iter;
}
BENCHMARK(BM_LikelihoodEmptyCache)->Unit(benchmark::kMillisecond);

void BM_LikelihoodFullCache(benchmark::State& state) {
    set_up_likelihood();
    std::string said;
    MessageCapture quiet(&said);
    LL(1);  // fills the cache with every coefficient the integrations ask for
    for (auto _ : state) {
        benchmark::DoNotOptimize(LL(1));
        said.clear();
    }
    state.counters["rows"] = iter;
}
BENCHMARK(BM_LikelihoodFullCache)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dfe

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    dfe::register_solver_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
