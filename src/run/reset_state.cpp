/*
 * Runs three modules' own resets in turn, each clearing its own state.
 */
#include "run/reset_state.h"

#include "numeric/random.h"
#include "spectrum/cache.h"
#include "state/state.h"

namespace dfe {

void reset_state() {
    reset_model_state();
    reset_spectrum_state();
    reset_poidev();
}

}  // namespace dfe
