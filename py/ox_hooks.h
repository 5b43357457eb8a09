// What the interpreter takes from the firmware below it.
//
// Invariant: nothing under py/ includes a header of supervisor/ or ports/
// (tools/check_layers.py, run by ctest, enforces it); every service the
// interpreter needs from there is one of the declarations below, defined by
// the supervisor in supervisor/interpreter_hooks.cpp. All of them run on the
// interpreter's thread except ox_hook_wake_interpreter, which is safe in any
// context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/objstr.h"
#include "py/objtuple.h"

// Work other contexts queued for the interpreter's thread (USB, display,
// flash flushes): run at backward jumps, returns, while printing and in long
// computations.
void ox_hook_background_work();

// Ends the interpreter thread's idle wait, so that a newly pending
// exception is seen at once.
void ox_hook_wake_interpreter();

// The outer heap: memory that outlives the instance, from which the
// collected heap takes its extra areas (null when there is no room).
void *ox_hook_outer_heap_alloc(size_t n_bytes);
void ox_hook_outer_heap_free(void *ptr);
size_t ox_hook_outer_heap_largest_free();

// Failures the interpreter cannot turn into an exception; they restart the
// board in safe mode and do not return.
enum class ox_fatal_t : uint8_t {
    NLR_JUMP_FAIL,         // a raise with no handler at all
    GC_ALLOC_OUTSIDE_VM,   // a heap allocation while no instance runs
};
[[noreturn]] void ox_hook_fatal(ox_fatal_t why);

// The firmware's identity, as sys and help() report it.
// sys.implementation.version: (major, minor, micro, prerelease text).
extern const ox_rom_obj_tuple_t<4> ox_hook_firmware_version;
// sys.implementation._machine: "<board name> with <chip name>".
extern const ox_obj_str_t ox_hook_machine_name;
// The version as text ("0.1.0") and the build date (YYYY-MM-DD).
const char *ox_hook_firmware_version_text();
const char *ox_hook_build_date();
