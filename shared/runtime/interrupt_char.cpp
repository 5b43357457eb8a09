// The interrupt character and the pending-exception query.
#include "py/ox_hal.h"

#include "py/ox_state.h"

volatile int ox_interrupt_char = -1;

void ox_hal_set_interrupt_char(int c) { ox_interrupt_char = c; }

bool ox_hal_is_interrupted() { return OX_STATE_THREAD(ox_pending_exception).load() != nullptr; }
