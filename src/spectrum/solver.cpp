#include "spectrum/solver.h"

#include <climits>
#include <cmath>

#include "numeric/errors.h"
#include "spectrum/lane_step.h"

namespace dfe {

DiffusionSolver solver;

SolverConstants grid_constants(double Ne, double THETA) {
    SolverConstants k{};
    k.Ne = Ne;
    k.THETA = THETA;
    k.delx = 1.0 / (Ne + Ne);
    k.delt = 1.0 / (Ne * 32.0);
    k.al = k.delt / (4.0 * k.delx);
    k.be = k.delt / ((4.0 * k.delx) * k.delx);
    k.gam = ((k.delx * -0.5) + 1.0) * (k.delx * k.delt) * 0.125;
    k.gam2 = ((1.0 - k.delx) * k.delt) * 0.25;
    k.arsize = static_cast<int>(Ne + Ne);
    return k;
}

void DiffusionSolver::allocate(int arsize) {
    const auto n = static_cast<std::size_t>(arsize) + 1;
    u.assign(n, 0.0);
    D.assign(n, 0.0);  // entries 0 and arsize are read but never written
    Q.assign(n, 0.0);
    rhs.assign(n, 0.0);
    lft.assign(n, 0.0);
    mid.assign(n, 0.0);
    rt.assign(n, 0.0);
    piv.assign(n, 0.0);
    mul.assign(n, 0.0);
    neglft.assign(n, 0.0);
    midm2.assign(n, 0.0);
}

void DiffusionSolver::allocate_density_only(int arsize) {
    u.assign(static_cast<std::size_t>(arsize) + 1, 0.0);
    for (auto* v : {&D, &Q, &rhs, &lft, &mid, &rt, &piv, &mul, &neglft, &midm2}) {
        v->clear();
        v->shrink_to_fit();
    }
}

void DiffusionSolver::swap_rebuild_vectors(DiffusionSolver& other) {
    for (auto v : {&DiffusionSolver::D, &DiffusionSolver::Q, &DiffusionSolver::lft,
                   &DiffusionSolver::mid, &DiffusionSolver::rt, &DiffusionSolver::piv,
                   &DiffusionSolver::mul, &DiffusionSolver::neglft, &DiffusionSolver::midm2})
        (this->*v).swap(other.*v);
}

void DiffusionSolver::factorise(const SolverConstants& k) {
    // Thomas algorithm without pivoting, forward half: p[0] = 1/(1 + gam/size);
    // m = lft[j+1] p[j], p[j+1] = 1/(mid[j+1] - rt[j] m).
    const int n = k.arsize;
    double* p = piv.data();
    p[0] = 1 / (1 + gam_);
    for (int j = 0; j <= n - 1; j++) {
        const double m = lft[j + 1] * p[j];
        mul[j] = m;
        p[j + 1] = 1 / (mid[j + 1] - rt[j] * m);
    }
    for (int i = 1; i <= n - 1; i++) {
        neglft[i] = -lft[i];
        midm2[i] = mid[i] - 2;
    }
}

namespace {
// Whole part of 1/omega as the grid index of one new copy, with the fraction
// left over. A value too large for the grid is reported by the caller.
void one_copy_index(double omega, int* index, double* frac, bool* too_large, double half_ne) {
    const double inv = 1 / omega;
    const double whole = std::floor(inv);
    *too_large = !(whole <= half_ne);  // also true for NaN and infinity
    if (*too_large) {
        *index = 0;
        *frac = 0.0;
        return;
    }
    *index = whole < INT_MIN ? INT_MIN : static_cast<int>(whole);
    *frac = inv - *index;
}
}  // namespace

bool DiffusionSolver::pop_size(double t, double gamma, const History& h, const SolverConstants& k) {
    double size;
    if (t <= 0) {
        say("Warning: tridag called with time=%f\n", t);
        size = h.OMEGA;
    } else if (t <= h.TAU_B) {
        size = h.OMEGA_B;
    } else if (t <= h.TAU_B + h.TAU_B2) {
        size = h.OMEGA_B2;
    } else if (t <= h.TAU) {
        size = 1;
    } else {
        fatal("Error in pop_size: time (%f) > TAU (%f)\n", t, h.TAU);
    }
    if (size == oldsize) return false;
    if (density_only()) {
        // Rebuild in the vectors of the lender, which takes them back.
        BUG_CHECK(lender_ != nullptr && !lender_->density_only());
        swap_rebuild_vectors(*lender_);
    }

    const int n = k.arsize;
    for (int i = 1; i <= n - 1; i++) {
        const double x = i * k.delx;
        D[i] = (x * (1 - x)) / size;
        // 0.5 is the dominance of the selected allele; the product is
        // gamma * x * (1 - x). Selection does not scale with the size of the
        // epoch: gamma is already scaled by the reference size.
        Q[i] = ((1 - 2 * x) * 0.5 + x) * ((1 - x) * (2 * x) * gamma);
    }
    // The end rows carry the flux of drift into the cells at frequency 0 and
    // 1, so they scale with the drift, 1/size. At size 1 the quotients are
    // gam and gam2 exactly.
    gam_ = k.gam / size;
    gam2_ = k.gam2 / size;
    rt[0] = -gam_ - gam2_;
    for (int i = 1; i <= n - 1; i++) {
        lft[i] = -k.al * Q[i - 1] - k.be * D[i - 1];
        mid[i] = 2 * k.be * D[i] + 1;
        rt[i] = k.al * Q[i + 1] - k.be * D[i + 1];
    }
    mid[n] = 1 - gam_;
    lft[n] = -gam_ - gam2_;
    oldsize = size;
    factorise(k);

    bool too_large;
    one_copy_index(h.OMEGA_B, &newfreq, &tnew, &too_large, 0.5 * k.Ne);
    if (too_large) fatal("Error: Ne too small for given OMEGA_B!\n");
    one_copy_index(h.OMEGA_B2, &newfreq2, &tnew2, &too_large, 0.5 * k.Ne);
    if (too_large) fatal("Error: Ne too small for given OMEGA_B2!\n");
    return true;
}

void DiffusionSolver::step(double t, double gamma, const History& h, const SolverConstants& k) {
    const int n = k.arsize;
    pop_size(t, gamma, h, k);

    const LaneArrays arrays{u.data(),     rhs.data(), piv.data(), mul.data(), neglft.data(),
                            midm2.data(), rt.data(),  &gam_,      &gam2_};
    lane_step_single(n, arrays);

    add_new_mutations(t, h, k, u.data(), 1);
}

void DiffusionSolver::add_new_mutations(double t, const History& h, const SolverConstants& k,
                                        double* U, long stride) const {
    // New mutations at the frequency of one copy in the population of the
    // moment; each amount is formed left to right and divided by delx last.
    if (t < h.TAU_B) {
        U[newfreq * stride] += (1 - tnew) * h.OMEGA_B * k.Ne * k.delt * k.THETA / k.delx;
        U[(newfreq + 1) * stride] += tnew * h.OMEGA_B * k.Ne * k.delt * k.THETA / k.delx;
    } else if (t < h.TAU_B + h.TAU_B2) {
        U[newfreq2 * stride] += (1 - tnew2) * h.OMEGA_B2 * k.Ne * k.delt * k.THETA / k.delx;
        U[(newfreq2 + 1) * stride] += tnew2 * h.OMEGA_B2 * k.Ne * k.delt * k.THETA / k.delx;
    } else {
        U[stride] += k.Ne * k.delt * k.THETA / k.delx;
    }
}

bool continues_run(const SolverMemory& m, double gamma, const History& h) {
    const bool same = m.has_run && h.OMEGA == m.lastOMEGA && h.OMEGA_B == m.lastOMEGA_B &&
                      h.TAU_B == m.lastTAU_B && h.OMEGA_B2 == m.lastOMEGA_B2 &&
                      h.TAU_B2 == m.lastTAU_B2 && gamma == m.lastGAMMA;
    // Continuing is exact only while TAU lies beyond the last step taken: the
    // density then holds exactly the steps a fresh run to TAU would take.
    return same && (!m.stepped || h.TAU > m.last_step);
}

std::string continuation_warning(const SolverMemory& m, const History& h) {
    if (!(h.TAU <= m.lasttime)) return "";
    return format("Warning: current TAU (%f) <= last TAU (%f); tridag will not loop\n", h.TAU,
                  m.lasttime);
}

SolverMemory DiffusionSolver::memory() const {
    SolverMemory m;
    m.has_run = has_run_;
    m.stepped = stepped_;
    m.lasttime = lasttime;
    m.last_step = last_step_;
    m.lastOMEGA = lastOMEGA;
    m.lastOMEGA_B = lastOMEGA_B;
    m.lastTAU_B = lastTAU_B;
    m.lastOMEGA_B2 = lastOMEGA_B2;
    m.lastTAU_B2 = lastTAU_B2;
    m.lastGAMMA = lastGAMMA;
    return m;
}

void DiffusionSolver::assume_memory(const SolverMemory& m) {
    has_run_ = m.has_run;
    stepped_ = m.stepped;
    lasttime = m.lasttime;
    last_step_ = m.last_step;
    lastOMEGA = m.lastOMEGA;
    lastOMEGA_B = m.lastOMEGA_B;
    lastTAU_B = m.lastTAU_B;
    lastOMEGA_B2 = m.lastOMEGA_B2;
    lastTAU_B2 = m.lastTAU_B2;
    lastGAMMA = m.lastGAMMA;
    density_held_ = false;
    watch_first_ = false;
}

SolverRun DiffusionSolver::held_run() const {
    SolverRun r;
    r.memory = memory();
    r.density_held = density_held_;
    if (density_held_) r.density = u;
    return r;
}

void DiffusionSolver::continue_from(const SolverRun& r) {
    assume_memory(r.memory);
    if (!r.density_held) return;
    BUG_CHECK(r.density.size() == u.size());
    u = r.density;
    density_held_ = true;
    oldsize = -2.0;
}

void DiffusionSolver::take_run_of(const DiffusionSolver& other) {
    const bool watch = watch_first_;
    const FirstRun first = first_run_;
    *this = other;
    watch_first_ = watch;
    first_run_ = first;
}

void DiffusionSolver::forget_and_watch_first_run() {
    has_run_ = false;
    density_held_ = false;
    watch_first_ = true;
    first_run_ = FirstRun{};
}

void DiffusionSolver::restart(double gamma, const History& h, const SolverConstants& k) {
    lasttime = k.delt;
    lastOMEGA = h.OMEGA;
    lastOMEGA_B = h.OMEGA_B;
    lastTAU_B = h.TAU_B;
    lastOMEGA_B2 = h.OMEGA_B2;
    lastTAU_B2 = h.TAU_B2;
    lastGAMMA = gamma;
    // Rebuild at the first step, so the mutation positions always belong
    // to this history.
    oldsize = -2.0;
    has_run_ = true;
    stepped_ = false;
    density_held_ = true;
    equilibrium_density(gamma, k.THETA, h.OMEGA, Grid{k.delx, k.arsize}, u.data());
}

double DiffusionSolver::begin_run(double gamma, const History& h, const SolverConstants& k) {
    BUG_CHECK(allocated());
    if (watch_first_) {
        watch_first_ = false;
        first_run_.seen = true;
        first_run_.gamma = gamma;
        first_run_.said_before = said_so_far();
    }
    const SolverMemory m = memory();
    if (continues_run(m, gamma, h)) {
        say_text(continuation_warning(m, h));
        // A memory taken over without its density: the restart reaches the
        // state the continuation would have, step for step.
        if (!density_held_) restart(gamma, h, k);
    } else {
        restart(gamma, h, k);
    }
    return lasttime;
}

void DiffusionSolver::tridag(double gamma, const History& h, const SolverConstants& k) {
    BUG_CHECK(!density_only());
    double t = begin_run(gamma, h, k);
    while (t < h.TAU) {
        step(t, gamma, h, k);
        last_step_ = t;
        stepped_ = true;
        t = t + k.delt;
    }
    lasttime = t;
}

}  // namespace dfe
