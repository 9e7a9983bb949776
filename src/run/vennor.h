// Simulated-data mode (run types 4 and 5): one line of neutral and selected
// divergence and polymorphism totals per simulated data set.
#pragma once

namespace dfe {

// Expected divergence on the outgroup lineage for the current parameters,
// or 0 when fixed is 2.
double outgroup_fixed();

// Writes num_iter data lines to the output file.
void run_simulated_data();

}  // namespace dfe
