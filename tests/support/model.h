// Test support: puts the process-wide state into a known small model without
// a settings file, and captures what routines say.
#pragma once

#include <string>

#include "numeric/errors.h"
#include "run/settings.h"
#include "run/reset_state.h"
#include "spectrum/cache.h"
#include "state/state.h"

namespace dfe::test {

struct ModelSettings {
    int samplesize = 10;
    double Ne = 100;
    double THETA = 100;
    double tdiv = 5;
    int fixed = 1;
    int poisson = 1;
    int distrib = 0;
    int num_dims = 0;
};

// reset_state(), then the settings, the derived grid constants, a
// stationary history (OMEGA 1, everything else 0, OMEGA_B and OMEGA_B2 1),
// and every array allocated. The neutral spectrum is THETA / j.
inline void set_model(const ModelSettings& m) {
    reset_state();
    samplesize = m.samplesize;
    Ne = m.Ne;
    THETA = m.THETA;
    tdiv = m.tdiv;
    fixed = m.fixed;
    poisson = m.poisson;
    distrib = m.distrib;
    num_dims = m.num_dims;
    set_grid_constants(Ne, THETA);
    OMEGA = 1;
    OMEGA_B = 1;
    OMEGA_B2 = 1;
    TAU = TAU_B = TAU_B2 = 0;
    minOMEGA = maxOMEGA = 1;
    minOMEGA_B = maxOMEGA_B = 1;
    minOMEGA_B2 = maxOMEGA_B2 = 1;
    stepTAU = stepOMEGA = stepTAU_B = stepOMEGA_B = stepTAU_B2 = stepOMEGA_B2 = 1;
    esfs.reset_shape(samplesize + 1);
    hesfs = dvector(0, samplesize);
    for (int j = 0; j <= samplesize; j++) hesfs[j] = 0;
    const auto n = static_cast<std::size_t>(samplesize) + 1;
    sfs.assign(n, 0.0);
    neut_exp_sfs.assign(n, 0.0);
    full_exp_sfs.assign(n, 0.0);
    for (int j = 1; j <= samplesize; j++) neut_exp_sfs[static_cast<std::size_t>(j)] = THETA / j;
    solver.allocate(arsize);
}

// Collects everything said on this thread while alive.
class Captured {
public:
    Captured() : capture_(&text) {}
    std::string text;

private:
    MessageCapture capture_;
};

}  // namespace dfe::test
