#include "spectrum/solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <gsl/gsl_integration.h>

#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "spectrum/sampling.h"
#include "support/model.h"

namespace dfe {
namespace {

// The grid constants as start-up derives them from Ne.
SolverConstants constants_for(double ne, double theta) { return grid_constants(ne, theta); }

// History fields in order: OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2.
History one_change(double omega, double tau) { return History{omega, tau, 1, 0, 1, 0}; }

Grid grid_of(const SolverConstants& k) { return Grid{k.delx, k.arsize}; }

std::vector<double> sampled(const std::vector<double>& u, const SolverConstants& k, int n) {
    std::vector<double> e(static_cast<std::size_t>(n) + 1, 0.0);
    for (int j = 1; j <= n; j++) e[j] = PRFHazardSC(j, n, u.data(), grid_of(k));
    return e;
}

// Sample diversity pi = sum_j j(n-j) E_j / C(n,2) over bins 1..n-1. The
// sampling weights add up to n(n-1) x(1-x), so pi is the heterozygosity
// H = int 2x(1-x) f(x) dx of the density, whatever n is.
double diversity(const std::vector<double>& u, const SolverConstants& k, int n) {
    const auto e = sampled(u, k, n);
    double s = 0;
    for (int j = 1; j < n; j++) s += j * (n - j) * e[j];
    return s / (n * (n - 1) / 2.0);
}

std::vector<double> fresh_run(double gamma, const History& h, const SolverConstants& k) {
    DiffusionSolver s;
    s.allocate(k.arsize);
    s.tridag(gamma, h, k);
    return s.u;
}

// Neutral heterozygosity obeys dH/dt = THETA - H/size (time in TAU units),
// so within an epoch of relative size s and length T it relaxes as
//   H <- THETA s + (H - THETA s) e^(-T/s),
// starting from the equilibrium H = THETA OMEGA. With one change to the
// reference size, pi = THETA (1 + (OMEGA - 1) e^(-TAU)): for THETA = 1 and
// OMEGA = 2 that is 1.904837 at TAU = 0.1, 1.606531 at 0.5, 1.135335 at 2.
double exact_diversity(const History& h, double theta) {
    double H = theta * h.OMEGA;
    auto relax = [&](double size, double T) {
        H = theta * size + (H - theta * size) * std::exp(-T / size);
    };
    relax(h.OMEGA_B, h.TAU_B);
    relax(h.OMEGA_B2, h.TAU_B2);
    relax(1.0, h.TAU - h.TAU_B - h.TAU_B2);
    return H;
}

TEST(DiffusionSolver, NeutralDiversityFollowsTheExactRelaxation) {
    // The solver lands within about 1e-3 of the exact value at Ne = 200 and
    // within 3e-4 at Ne = 1000: the remainder is the Crank-Nicolson grid, the
    // sampling integrals and the last time step, which the loop leaves out
    // (steps run at delt, 2 delt, ... while below TAU).
    struct Case {
        double ne;
        History h;
        double tol;
    } cases[] = {
        {200, one_change(2, 0.1), 1.5e-3},
        {200, one_change(2, 0.5), 1.5e-3},
        {200, one_change(2, 2.0), 1.5e-3},
        {200, History{2, 1.0, 0.5, 0.2, 3, 0.3}, 1.5e-3},    // shrink, grow, back to 1
        {200, History{1, 0.5, 0.1, 0.05, 2, 0.2}, 2.5e-3},   // bottleneck of size 0.1
        {1000, one_change(2, 0.1), 3e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Ne " + std::to_string(c.ne) + ", TAU " + std::to_string(c.h.TAU) +
                     ", OMEGA_B " + std::to_string(c.h.OMEGA_B));
        const SolverConstants k = constants_for(c.ne, 1.0);
        const double pi = diversity(fresh_run(0.0, c.h, k), k, 20);
        EXPECT_NEAR(pi / exact_diversity(c.h, 1.0) - 1, 0.0, c.tol);
    }
    // The closed form itself, against the values quoted above.
    EXPECT_NEAR(exact_diversity(one_change(2, 0.1), 1), 1.904837, 5e-7);
    EXPECT_NEAR(exact_diversity(one_change(2, 0.5), 1), 1.606531, 5e-7);
    EXPECT_NEAR(exact_diversity(one_change(2, 2.0), 1), 1.135335, 5e-7);
}

TEST(DiffusionSolver, ReferenceSizeThroughoutStaysAtEquilibrium) {
    // OMEGA = 1 and no epochs: the sampled spectrum keeps its equilibrium
    // value up to the grid error, and neutral mass reaches fixation at the
    // rate THETA/2 (new copies enter at THETA Ne per unit time, each fixing
    // with probability delx = 1/(2 Ne)).
    const SolverConstants k = constants_for(200, 1.0);
    struct Case {
        double gamma, tol;
    } cases[] = {{0.0, 2e-4}, {-2.0, 1e-2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamma);
        const auto u = fresh_run(c.gamma, one_change(1, 0.5), k);
        std::vector<double> eq(u.size());
        equilibrium_density(c.gamma, 1.0, 1.0, grid_of(k), eq.data());
        const auto e = sampled(u, k, 20), e0 = sampled(eq, k, 20);
        for (int j = 1; j < 20; j++) EXPECT_NEAR(e[j] / e0[j] - 1, 0.0, c.tol) << "bin " << j;
        if (c.gamma == 0) {
            EXPECT_NEAR(u[k.arsize] / (0.5 * 0.5) - 1, 0.0, 2e-3);
        }
    }
}

// A three-epoch history on a small grid for the state tests below: epoch B
// ends at 0.1, epoch B2 at 0.2.
const SolverConstants kSmall = constants_for(50, 3.0);
History three_epochs(double tau) { return History{2, tau, 0.5, 0.1, 0.25, 0.1}; }

TEST(DiffusionSolver, RestartWithinOneStepLeavesTheEquilibriumDensity) {
    std::vector<double> eq(static_cast<std::size_t>(kSmall.arsize) + 1);
    equilibrium_density(-3.0, kSmall.THETA, 2.0, grid_of(kSmall), eq.data());
    for (double tau : {kSmall.delt, kSmall.delt / 2, 0.0}) {
        SCOPED_TRACE(tau);
        DiffusionSolver s;
        s.allocate(kSmall.arsize);
        s.tridag(-3.0, three_epochs(tau), kSmall);
        EXPECT_EQ(s.u, eq);
        EXPECT_EQ(s.u[0], 0.0);
        EXPECT_EQ(s.u[kSmall.arsize], 0.0);
        EXPECT_EQ(s.oldsize, -2.0);  // no step, so no coefficient rebuild
    }
}

TEST(DiffusionSolver, ContinuingToALargerTauMatchesAFreshRunBitForBit) {
    // The stops fall inside epoch B, inside B2 and after both, so the
    // continuations cross both epoch boundaries.
    DiffusionSolver s;
    s.allocate(kSmall.arsize);
    for (double tau : {0.05, 0.15, 0.4}) {
        SCOPED_TRACE(tau);
        s.tridag(-3.0, three_epochs(tau), kSmall);
        EXPECT_EQ(s.u, fresh_run(-3.0, three_epochs(tau), kSmall));
    }
}

TEST(DiffusionSolver, TheSameTauAgainWarnsAndLeavesTheDensity) {
    DiffusionSolver s;
    s.allocate(kSmall.arsize);
    s.tridag(-3.0, three_epochs(0.3), kSmall);
    const auto before = s.u;
    const double last = s.lasttime;
    test::Captured said;
    s.tridag(-3.0, three_epochs(0.3), kSmall);
    EXPECT_EQ(said.text,
              format("Warning: current TAU (%f) <= last TAU (%f); tridag will not loop\n", 0.3,
                     last));
    EXPECT_EQ(s.u, before);
    EXPECT_EQ(s.lasttime, last);
}

TEST(DiffusionSolver, ALowerTauRestartsRatherThanKeepingTheLaterDensity) {
    DiffusionSolver s;
    s.allocate(kSmall.arsize);
    s.tridag(-3.0, three_epochs(0.4), kSmall);
    test::Captured said;
    s.tridag(-3.0, three_epochs(0.15), kSmall);
    EXPECT_EQ(said.text, "");
    EXPECT_EQ(s.u, fresh_run(-3.0, three_epochs(0.15), kSmall));
}

TEST(DiffusionSolver, ANewCoefficientOrHistoryRestarts) {
    struct Case {
        const char* what;
        double gamma;
        History h;
    } cases[] = {
        {"new coefficient", -10.0, three_epochs(0.3)},
        {"new OMEGA_B", -3.0, History{2, 0.3, 0.4, 0.1, 0.25, 0.1}},
        {"new TAU_B2", -3.0, History{2, 0.3, 0.5, 0.1, 0.25, 0.15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiffusionSolver s, fresh;
        s.allocate(kSmall.arsize);
        fresh.allocate(kSmall.arsize);
        s.tridag(-3.0, three_epochs(0.3), kSmall);
        s.tridag(c.gamma, c.h, kSmall);
        fresh.tridag(c.gamma, c.h, kSmall);
        EXPECT_EQ(s.u, fresh.u);
        // The coefficient vectors were rebuilt for the new run.
        EXPECT_EQ(s.lft, fresh.lft);
        EXPECT_EQ(s.mid, fresh.mid);
        EXPECT_EQ(s.rt, fresh.rt);
    }
}

TEST(DiffusionSolver, TwoSolversRunInterleavedAsEachAlone) {
    const History ha = three_epochs(0.3);
    const History hb{0.5, 0.3, 2, 0.05, 1, 0};
    DiffusionSolver a, b;
    a.allocate(kSmall.arsize);
    b.allocate(kSmall.arsize);
    a.tridag(-3.0, three_epochs(0.12), kSmall);
    b.tridag(4.0, History{0.5, 0.12, 2, 0.05, 1, 0}, kSmall);
    a.tridag(-3.0, ha, kSmall);
    b.tridag(4.0, hb, kSmall);
    EXPECT_EQ(a.u, fresh_run(-3.0, ha, kSmall));
    EXPECT_EQ(b.u, fresh_run(4.0, hb, kSmall));
}

TEST(DiffusionSolver, ARunHandedToAnotherSolverContinuesThereStepForStep) {
    // Taken over in epoch B and continued across both epoch boundaries, or
    // taken over at its end and asked for the same TAU again (the warning).
    for (double to : {0.4, 0.05}) {
        SCOPED_TRACE(to);
        DiffusionSolver a, b;
        a.allocate(kSmall.arsize);
        b.allocate(kSmall.arsize);
        a.tridag(-3.0, three_epochs(0.05), kSmall);
        const double last = a.lasttime;
        b.continue_from(a.held_run());
        test::Captured said;
        b.tridag(-3.0, three_epochs(to), kSmall);
        a.tridag(-3.0, three_epochs(to), kSmall);
        EXPECT_EQ(b.u, a.u);
        EXPECT_EQ(b.lasttime, a.lasttime);
        if (to > 0.05) {  // it took steps, on the vectors rebuilt for them
            EXPECT_EQ(b.lft, a.lft);
            EXPECT_EQ(b.mid, a.mid);
            EXPECT_EQ(b.rt, a.rt);
        }
        const std::string warned = format(
            "Warning: current TAU (%f) <= last TAU (%f); tridag will not loop\n", 0.05, last);
        EXPECT_EQ(said.text, to == 0.05 ? warned + warned : "");
    }
    // The density handed over is the one continued, not a restart's.
    DiffusionSolver a, b;
    a.allocate(kSmall.arsize);
    b.allocate(kSmall.arsize);
    a.tridag(-3.0, three_epochs(0.05), kSmall);
    SolverRun run = a.held_run();
    ASSERT_TRUE(run.density_held);
    for (double& v : run.density) v *= 2;
    b.continue_from(run);
    {
        test::Captured warned;  // the same TAU again: no step, the density kept
        b.tridag(-3.0, three_epochs(0.05), kSmall);
    }
    std::vector<double> twice = a.u;
    for (double& v : twice) v *= 2;
    EXPECT_EQ(b.u, twice);
    // A run without its density restarts where it would have continued.
    DiffusionSolver c;
    c.allocate(kSmall.arsize);
    c.continue_from(SolverRun{a.memory(), false, {}});
    c.tridag(-3.0, three_epochs(0.4), kSmall);
    EXPECT_EQ(c.u, fresh_run(-3.0, three_epochs(0.4), kSmall));
}
TEST(PopSize, SelectsTheEpochByTime) {
    // Epoch B is (0, 0.1], B2 (0.1, 0.2], the reference size (0.2, 0.4];
    // each boundary time still belongs to the earlier epoch.
    const History h{2, 0.4, 0.5, 0.1, 0.25, 0.1};
    struct Case {
        double t, size;
        std::string said;
    } cases[] = {
        {0.0, 2, "Warning: tridag called with time=0.000000\n"},
        {-0.5, 2, "Warning: tridag called with time=-0.500000\n"},
        {0.05, 0.5, ""},
        {0.1, 0.5, ""},
        {0.15, 0.25, ""},
        {0.2, 0.25, ""},
        {0.3, 1, ""},
        {0.4, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        DiffusionSolver s;
        s.allocate(kSmall.arsize);
        test::Captured said;
        s.pop_size(c.t, -3.0, h, kSmall);
        EXPECT_EQ(s.oldsize, c.size);
        EXPECT_EQ(said.text, c.said);
    }
}

TEST(PopSize, PlacesNewCopiesAtTheGridIndexOfOneCopy) {
    // newfreq = floor(1/OMEGA_B), tnew its remainder; OMEGA_B > 1 gives
    // index 0, where the share 1 - tnew is lost with the end cell.
    struct Case {
        double omega, tnew;
        int index;
    } cases[] = {{1, 0, 1}, {0.25, 0, 4}, {0.4, 0.5, 2}, {2, 0.5, 0}, {0.04, 0, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.omega);
        DiffusionSolver s;
        s.allocate(kSmall.arsize);
        s.pop_size(0.05, 0.0, History{1, 0.4, c.omega, 0.1, c.omega, 0.1}, kSmall);
        EXPECT_EQ(s.newfreq, c.index);
        EXPECT_EQ(s.newfreq2, c.index);
        EXPECT_NEAR(s.tnew, c.tnew, 1e-15);
        EXPECT_NEAR(s.tnew2, c.tnew, 1e-15);
    }
}

TEST(DiffusionSolver, FatalConditions) {
    struct Case {
        const char* what;
        double ne;
        History h;
        double pop_size_time;  // > 0: call pop_size at this time instead of tridag
        const char* message;
    } cases[] = {
        {"Ne below 2 with OMEGA_B 1", 1.5, one_change(1, 0.5), 0,
         "Error: Ne too small for given OMEGA_B!\n"},
        {"one copy of epoch B beyond half of Ne", 10, History{1, 0.5, 0.09, 0.1, 1, 0.1}, 0,
         "Error: Ne too small for given OMEGA_B!\n"},
        {"B is checked before B2", 10, History{1, 0.5, 0.09, 0.1, 0.09, 0.1}, 0,
         "Error: Ne too small for given OMEGA_B!\n"},
        {"epoch B2 of length 0 is still checked", 10, History{1, 0.5, 1, 0.1, 0.09, 0}, 0,
         "Error: Ne too small for given OMEGA_B2!\n"},
        {"time beyond TAU", 50, one_change(1, 0.2), 0.5,
         "Error in pop_size: time (0.500000) > TAU (0.200000)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SolverConstants k = constants_for(c.ne, 1.0);
        DiffusionSolver s;
        s.allocate(k.arsize);
        try {
            if (c.pop_size_time > 0)
                s.pop_size(c.pop_size_time, 0.0, c.h, k);
            else
                s.tridag(0.0, c.h, k);
            ADD_FAILURE() << "no error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.text, c.message);
            EXPECT_EQ(e.stream, Stream::Out);
            EXPECT_EQ(e.status, 1);
        }
    }
    // The largest index that fits: floor(1/OMEGA_B) = 5 = 0.5 Ne is accepted.
    const SolverConstants k = constants_for(10, 1.0);
    EXPECT_NO_THROW(fresh_run(0.0, History{1, 0.5, 0.2, 0.1, 1, 0.1}, k));
}

// Epochs of changed size. In an epoch of relative size nu the drift is
// x(1-x)/nu and the selection term gamma x(1-x): a population that stays at
// size nu is stationary at the equilibrium of size nu (exponent 2 gamma nu),
// and neutral mass fixes at THETA/2 per unit time at every size.

// The whole cache row (bins 1..n, bin n with the fixed mass and the
// divergence term) of a fresh run through history h.
std::vector<double> spectrum_row(double gamma, int n, const History& h, const SolverConstants& k) {
    DiffusionSolver s;
    s.allocate(k.arsize);
    std::vector<double> row(static_cast<std::size_t>(n) + 1);
    compute_spectrum_row(gamma, n, h, k, /*tdiv=*/5, /*fixed=*/1, s, row.data());
    return row;
}

TEST(EpochScaling, AHistoryThatNeverChangesSizeStaysAtEquilibrium) {
    // OMEGA = OMEGA_B (= OMEGA_B2) = nu for the whole of TAU against the
    // equilibrium at OMEGA = nu, reached after a few steps at the reference
    // size (TAU 1e-4). Bin n adds the mass fixed during the history to the
    // divergence term of the rest of 2 tdiv: it agrees only when fixation
    // runs at the rate of the equilibrium. Before selection and the end rows
    // were scaled as above, nu = 2 and gamma = -5 gave bin 1 40% low and bin
    // 5 95% low, and the neutral bin n was 40% high.
    const int n = 10;
    const SolverConstants k = constants_for(1000, 1.0);
    for (double nu : {2.0, 0.5}) {
        for (double gamma : {-5.0, 0.0}) {
            const auto eq = spectrum_row(gamma, n, History{nu, 1e-4, 1, 0, 1, 0}, k);
            const struct {
                const char* name;
                History h;
            } shapes[] = {
                {"three epochs", History{nu, 1.0, nu, 1.0, 1, 0}},
                {"four epochs", History{nu, 1.0, nu, 0.4, nu, 0.6}},
            };
            for (const auto& c : shapes) {
                SCOPED_TRACE(std::string(c.name) + ", nu " + std::to_string(nu) + ", gamma " +
                             std::to_string(gamma));
                const auto row = spectrum_row(gamma, n, c.h, k);
                for (int j = 1; j <= n; j++) EXPECT_NEAR(row[j] / eq[j], 1.0, 0.01) << "bin " << j;
            }
        }
    }
}

// E_j / (THETA OMEGA) of the stationary density of S = 2 gamma OMEGA,
//   int_0^1 C(n,j) x^j (1-x)^(n-j) (1 - e^(-S(1-x))) / ((1 - e^-S) x (1-x)) dx,
// by adaptive Gauss-Kronrod quadrature to 1e-12 (the integrand is smooth:
// the binomial weight cancels both poles for 1 <= j <= n-1).
double stationary_bin(int n, int j, double S) {
    struct P {
        int n, j;
        double S, c;
    } p{n, j, S, std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0))};
    gsl_function f;
    f.function = [](double x, void* v) {
        const P& q = *static_cast<P*>(v);
        // (1 - e^(-S(1-x))) / (1 - e^-S), written with expm1 for small S
        const double shape = std::expm1(-q.S * (1 - x)) / std::expm1(-q.S);
        return q.c * std::pow(x, q.j - 1) * std::pow(1 - x, q.n - q.j - 1) * shape;
    };
    f.params = &p;
    gsl_integration_workspace* w = gsl_integration_workspace_alloc(200);
    double result = 0, err = 0;
    gsl_integration_qag(&f, 0, 1, 0, 1e-12, 200, GSL_INTEG_GAUSS61, w, &result, &err);
    gsl_integration_workspace_free(w);
    return result;
}

TEST(EpochScaling, ALongEpochReachesTheEquilibriumOfItsSize) {
    // From the reference size, TAU_B = TAU = 8 nu at size nu relaxes the
    // spectrum to within e^-8 of the equilibrium of size nu: scale THETA nu
    // and S = 2 gamma nu.
    const int n = 10;
    const double gamma = -5, theta = 1;
    const SolverConstants k = constants_for(1000, theta);
    for (double nu : {2.0, 0.5}) {
        SCOPED_TRACE("nu " + std::to_string(nu));
        const auto row = spectrum_row(gamma, n, History{1, 8 * nu, nu, 8 * nu, 1, 0}, k);
        for (int j = 1; j < n; j++) {
            const double exact = theta * nu * stationary_bin(n, j, 2 * gamma * nu);
            EXPECT_NEAR(row[j] / exact, 1.0, 0.01) << "bin " << j;
        }
    }
    // The quadrature against two values of the closed form with 1F1 at 50
    // digits (n 20, j 1 and 2, S = -10).
    EXPECT_NEAR(stationary_bin(20, 1, -10), 0.69784258592369912, 1e-12);
    EXPECT_NEAR(stationary_bin(20, 2, -10), 0.24274066362194813, 1e-12);
}

}  // namespace
}  // namespace dfe
