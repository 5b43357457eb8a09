// The supervisor's top level (main.cpp): start-up, the boot phase,
// interpreter instances and the cycle of program runs and prompt visits.
//
// Invariant: everything here runs on the interpreter (main) thread. At most
// one interpreter instance exists at a time: start_mp creates it (its heap and
// Python stack come from the outer heap) and cleanup_after_vm destroys it;
// between the two vm_is_running() is true.
#pragma once

#include "py/obj.h"
#include "supervisor/safe_mode.h"

// Runs the board from power-up on; never returns.
[[noreturn]] void tavrix_main();

// Starts an interpreter instance sized from the settings file (ignored in safe
// mode); resets into SAFE_MODE_NO_HEAP when even the default sizes cannot be
// allocated.
void start_mp(safe_mode_t safe_mode);
// Tears the instance down. Unless `exception` is OX_OBJ_SENTINEL, the stored
// traceback text is replaced by that of `exception` (nothing for null, a
// non-exception or the reload request).
void cleanup_after_vm(ox_obj_t exception);

// The text of the last program's uncaught exception with its traceback, kept
// in the outer heap; null when there is none.
const char *supervisor_previous_traceback();

// One program run with the wait that follows it; answers whether to run the
// program again without visiting the prompt.
bool run_code_py(safe_mode_t safe_mode);
// One visit to the prompt; answers the prompt's result code.
int run_repl(safe_mode_t safe_mode);
