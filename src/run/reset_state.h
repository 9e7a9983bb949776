// Returns the whole process to its start: the model state, the spectrum
// cache and solver, and the generator's Poisson cache. Used between
// in-process test runs; a normal run starts from these values anyway.
#pragma once

namespace dfe {

void reset_state();

}  // namespace dfe
