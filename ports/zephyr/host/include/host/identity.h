// Host-side settings of the board's identity and kernel console.
// Invariant: set before the firmware starts; read by the firmware afterwards only.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { Z_HOST_DEVICE_ID_SIZE = 8 };

// The chip's device id (default 4B 53 54 4C 00 00 52 84).
void z_host_hwinfo_set_device_id(const uint8_t id[Z_HOST_DEVICE_ID_SIZE]);

// Where printk writes (default stderr). The stream must stay open.
void z_host_printk_set_stream(FILE *stream);

// What a warm reset re-executes: the simulator's own arguments (argv[0] first,
// null-terminated, kept by the caller), and a hook run right before, e.g. to give
// the terminal back its settings.
void z_host_reboot_configure(char *const *argv, void (*before_reset)(void));

#ifdef __cplusplus
}
#endif
