// Threads of the simulated board.
//
// Invariant: a thread that plays a board thread (the interpreter's main thread)
// adopts its struct k_thread before running firmware code, so k_current_get()
// and the stack description name it; every other thread gets a record of its own.
#pragma once

#include <stddef.h>

#include <zephyr/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

// Makes `thread` the calling thread's record.
void z_host_thread_adopt(struct k_thread *thread);

// Fills a stack with the pattern k_thread_stack_space_get looks for.
void z_host_stack_fill(void *start, size_t size);

#ifdef __cplusplus
}
#endif
