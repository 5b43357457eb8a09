// Pins: one constant record per physical pin of the chip, and the checks
// every module that takes a pin argument makes.
//
// Invariant: pin records are constant and unique (identity of the record is
// identity of the pin); `port` is one of the two GPIO port devices and
// `number` the pin's index within it. Pin bookkeeping keeps no state on this
// board: every pin is always free.
#pragma once

#include <cstdint>

#include <zephyr/device.h>

#include "py/obj.h"

struct mcu_pin_obj_t {
    ox_obj_base_t base;
    const struct device *port;
    uint8_t number;
};

extern "C" const ox_obj_type_t mcu_pin_type;

// The pin record of `obj`; anything that is not a Pin raises TypeError
// "%q must be of type %q, not %q" naming `arg_name`.
const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name);
// The same, then assert_pin_free.
const mcu_pin_obj_t *validate_obj_is_free_pin(ox_obj_t obj, qstr arg_name);
// As validate_obj_is_free_pin, with None passed through as null.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name);
// ValueError "%q in use" with the pin's name when the pin is not free.
void assert_pin_free(const mcu_pin_obj_t *pin);

// Bookkeeping hooks for other modules; without effect on this board.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);

// The name a pin prints with: its first entry in `board`, else its entry in
// microcontroller.pin (then *in_board is false).
qstr mcu_pin_name(const mcu_pin_obj_t *pin, bool *in_board);
