// The simulator's side of retained memory: a warm reset re-executes the
// process, so the bytes travel to the new image in its environment.
//
// Invariant: after z_host_retained_mem_pass_on() the environment holds the
// area's bytes under Z_HOST_RETAINED_MEM_ENV, and the next process image reads
// them from there on its first access (and removes the variable). A process
// started without the variable (a power-up) finds the area zeroed.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define Z_HOST_RETAINED_MEM_ENV "TAVRIX_SIM_RETAINED_MEM"

// Called by the warm reset right before the re-exec.
void z_host_retained_mem_pass_on(void);

#ifdef __cplusplus
}
#endif
