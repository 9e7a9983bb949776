// Random deviates from one uniform generator with fixed seeds, so that every
// run with the same inputs draws the same numbers. The generator state is
// the process-wide seed1, seed2, seed3.
#pragma once

namespace dfe {

// Wichmann-Hill uniform deviate in [0, 1); advances the three seeds.
double wichmann();

// mean + sd * z, z standard normal (cosine member of the Box-Muller pair);
// consumes two uniforms (more only if the second one is exactly 0).
double rnormal(double mean, double sd);

// Poisson deviate of mean xm, as a double holding a whole number.
double poidev(double xm);

// Forgets the cached constants of poidev (process start state).
void reset_poidev();

}  // namespace dfe
