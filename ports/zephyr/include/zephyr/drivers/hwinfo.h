// Hardware identity of the chip.
//
// Invariant: the device id is 8 fixed bytes. On the host they default to
// 4B 53 54 4C 00 00 52 84 and can be changed with the simulator's --device-id HEX16;
// the emulated Cortex-M4 answers those default bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies min(length, 8) bytes of the id into `buffer`; returns that count.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);

#ifdef __cplusplus
}
#endif
