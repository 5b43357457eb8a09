// rotaryio.IncrementalEncoder: counts the steps of a quadrature rotary
// encoder on two pins, from pin-change interrupts.
//
// Invariants:
// - `pin_a` is null exactly when the encoder is deinitialised; while it is
//   set, both callbacks are registered with their ports and both pins'
//   interrupts are on.
// - The interrupt handler alone writes `state` and `sub_count`; `position`
//   and `divisor` are single words also read and written by the
//   interpreter's thread without a lock.
// - The record lives in the collected heap with a finaliser, so the callbacks
//   are removed before the memory can be reused.
#pragma once

#include <cstdint>

#include <zephyr/drivers/gpio.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

struct rotaryio_incrementalencoder_obj_t;

struct rotaryio_incrementalencoder_gpio_callback_t {
    struct gpio_callback callback;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    ox_obj_base_t base;
    const mcu_pin_obj_t *pin_a;
    const mcu_pin_obj_t *pin_b;
    rotaryio_incrementalencoder_gpio_callback_t callback_a;
    rotaryio_incrementalencoder_gpio_callback_t callback_b;
    volatile uint8_t state;
    volatile int8_t sub_count;
    volatile int8_t divisor;
    volatile ox_int_t position;
};

extern "C" const ox_obj_type_t rotaryio_incrementalencoder_type;

// 0, or the platform's negative error number (everything set up so far is
// undone first).
[[nodiscard]] int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                                   const mcu_pin_obj_t *pin_a,
                                                                   const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(const rotaryio_incrementalencoder_obj_t *self);
