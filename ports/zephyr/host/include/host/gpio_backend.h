// The outside of the simulated GPIO ports: what is wired to the pins, external
// levels, and the record of what the firmware drove.
//
// Invariants:
// - Pins are joined into nets by wires (a pin alone is a net of one). A net's
//   level: low when any of its pins drives low (an output low, or an open-drain
//   output pulling down), else high when one drives high; else the external
//   level applied to one of its pins (a button, a test); else its pull
//   resistors (pull-up wins over pull-down); else 0: a floating input reads 0.
//   A net driven high and low at once is a short circuit: it reads low and is
//   counted (z_host_gpio_short_count).
// - Every change of a pin's driven level (1 = output high, 0 = output low,
//   -1 = not driven: an input, a disconnected pin or the released side of an
//   open-drain output) is recorded with the tick at which it happened, in order,
//   for the whole run (the oldest entries are dropped past
//   Z_HOST_GPIO_HISTORY_SIZE).
// - A level change on a pin whose interrupt is enabled latches that pin's
//   event; the port's interrupt, a thread of its own, then runs the callbacks
//   of the latched pins in interrupt context, so a critical section of the
//   firmware holds them off. Edges that happen while the interrupt is held off
//   are latched once, as the chip's event latch does.
// - The functions below may be called from any thread that does not hold the
//   interrupt lock (they wait for the interrupt they raise to be handled).
#pragma once

#include <stdbool.h>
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

// The level the pin's net has now (what the pin reads): 0 or 1; -EINVAL.
int z_host_gpio_level(uint8_t port, uint8_t pin);

// Applies an external level (0 or 1) to a pin, or removes it (-1: the pin floats
// and reads its net's other sources). Returns 0 or -EINVAL.
int z_host_gpio_set_external(uint8_t port, uint8_t pin, int level);

// Wires two pins together (their nets become one). 0 or -EINVAL.
int z_host_gpio_wire(uint8_t port_a, uint8_t pin_a, uint8_t port_b, uint8_t pin_b);
// Takes a pin off its net (it is a net of one again). 0 or -EINVAL.
int z_host_gpio_unwire(uint8_t port, uint8_t pin);

// Times a net was found driven high and low at once.
uint32_t z_host_gpio_short_count(void);

// Called after each change of a pin's level (its net's level), on the thread
// that made the change, outside the ports' own lock (the firmware's thread may
// hold the interrupt lock); must not call into the firmware or wait for it.
typedef void (*z_host_gpio_observer_t)(uint8_t port, uint8_t pin, int level, void *context);
// Up to 8 observers; 0 or -ENOMEM.
int z_host_gpio_add_observer(z_host_gpio_observer_t observer, void *context);

// Also writes each change of this pin's driven level as "<ms> <level>" lines
// (level 1 = high, 0 = low or not driven) to `stream`; null stops it.
void z_host_gpio_watch(uint8_t port, uint8_t pin, FILE *stream);

#ifdef __cplusplus
}
#endif
