// Random deviates from one uniform generator with fixed seeds, so that every
// run with the same inputs draws the same numbers. The generator's state is
// three seeds that the caller holds and passes in; every draw advances them.
#pragma once

#include <cstdint>

namespace dfe {

// The three seeds of one uniform generator, by reference: a draw advances
// the caller's variables.
struct RandomSeeds {
    std::int64_t& seed1;
    std::int64_t& seed2;
    std::int64_t& seed3;
};

// Wichmann-Hill uniform deviate in [0, 1); advances the three seeds.
double wichmann(RandomSeeds s);

// mean + sd * z, z standard normal (cosine member of the Box-Muller pair);
// consumes two uniforms (more only if the second one is exactly 0).
double rnormal(RandomSeeds s, double mean, double sd);

// Poisson deviate of mean xm, as a double holding a whole number.
double poidev(RandomSeeds s, double xm);

// Forgets the cached constants of poidev (process start state).
void reset_poidev();

}  // namespace dfe
