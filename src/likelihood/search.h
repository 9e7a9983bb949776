// Exhaustive grid search over the distribution parameters and the six
// demographic parameters for the smallest S of LL.
#pragma once

namespace dfe {

// Searches the grid; leaves the best demographic values in bestOMEGA ...
// bestTAU_B2 and the best distribution parameters in param_est[index];
// returns the smallest S.
double FindMaxLikelihood(int index);

// True when some demographic range of the settings has max > min, so that
// the search empties the cache at every demographic point.
bool demography_is_searched();

// Ends the run with a message naming the setting when a range the search
// would visit can never be finished (negative or zero width, an infinite
// end, or a step too small to move the loop variable).
void check_search_ranges();

}  // namespace dfe
