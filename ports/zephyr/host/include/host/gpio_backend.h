// The test side of the simulated GPIO ports: external input levels and the record
// of what the firmware drove on its pins.
//
// Invariants:
// - Every change of a pin's driven level (1 = output high, 0 = output low,
//   -1 = not driven: an input or disconnected pin) is recorded with the tick at
//   which it happened, in order, for the whole run (the oldest entries are dropped
//   past Z_HOST_GPIO_HISTORY_SIZE).
// - An external level applied to a pin is what the pin reads while it is not an
//   output; edges on it raise the pin's interrupt callbacks in interrupt context.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { Z_HOST_GPIO_HISTORY_SIZE = 8192 };

struct z_host_pin_change {
    int64_t ticks;   // kernel ticks since boot
    uint8_t port;    // 0 or 1
    uint8_t pin;
    int8_t level;    // 1, 0, or -1 (not driven)
};

// Copies, oldest first, up to `max` recorded changes of port/pin into `out`
// (all pins when `pin` is 0xFF); returns the number copied.
size_t z_host_gpio_history(uint8_t port, uint8_t pin, struct z_host_pin_change *out, size_t max);

// The level the firmware drives on the pin now: 1, 0 or -1 (not driven);
// -EINVAL for a pin the board does not have.
int z_host_gpio_driven_level(uint8_t port, uint8_t pin);

// Applies an external level (0 or 1) to a pin, or removes it (-1: the pin floats
// and reads its pull resistor's level). Returns 0 or -EINVAL.
int z_host_gpio_set_external(uint8_t port, uint8_t pin, int level);

// Also writes each change of this pin's driven level as "<ms> <level>" lines
// (level 1 = high, 0 = low or not driven) to `stream`; null stops it.
void z_host_gpio_watch(uint8_t port, uint8_t pin, FILE *stream);

#ifdef __cplusplus
}
#endif
