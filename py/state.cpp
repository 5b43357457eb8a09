// The one instance of the interpreter's global state.
#include "py/ox_state.h"

ox_state_ctx_t ox_state_ctx;
