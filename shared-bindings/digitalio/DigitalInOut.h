// digitalio.DigitalInOut: one pin as a digital input or output, and the
// enumerations Direction, DriveMode and Pull.
//
// Invariant: `pin` is null exactly when the object is deinitialised.
// `value` is the last level written while an output; an input's level is
// read from the port each time. Other modules embed this record by value
// (status LED, display reset and busy pins).
#pragma once

#include <cstdint>

#include "py/enum.h"
#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

enum digitalio_direction_t : uint8_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_drive_mode_t : uint8_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalio_pull_t : uint8_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };

enum digitalinout_result_t : uint8_t {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
};

struct digitalio_digitalinout_obj_t {
    ox_obj_base_t base;
    const mcu_pin_obj_t *pin;
    digitalio_direction_t direction;
    bool value;
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};

extern "C" const ox_obj_type_t digitalio_digitalinout_type;
extern "C" const ox_obj_type_t digitalio_direction_type;
extern "C" const ox_obj_type_t digitalio_drive_mode_type;
extern "C" const ox_obj_type_t digitalio_pull_type;

// The members for the values (Pull: None for PULL_NONE).
ox_obj_t digitalio_direction_obj(digitalio_direction_t direction);
ox_obj_t digitalio_drive_mode_obj(digitalio_drive_mode_t mode);
ox_obj_t digitalio_pull_obj(digitalio_pull_t pull);
// Pull.UP, Pull.DOWN or None as a pull; anything else raises TypeError
// "%q must be of type %q or %q, not %q".
digitalio_pull_t digitalio_pull_from_obj(ox_obj_t obj);

// The hardware layer. Failures are reported on the kernel console and as
// result codes, never raised.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(const digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(const digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(const digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(const digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(const digitalio_digitalinout_obj_t *self);

// For modules that take a pin and drive it themselves: None (when
// `allow_none`) gives None; a free Pin gives a new, constructed DigitalInOut
// (from the port heap when `use_port_allocation`, so that it outlives the
// run) and sets *owns_pin. Anything else raises TypeError "'%q' object does
// not support '%q'"; a failed construction raises ValueError "%q init failed".
ox_obj_t digitalinout_protocol_from_pin(ox_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin);
void digitalinout_deinit(ox_obj_t self);
void digitalinout_switch_to_output(ox_obj_t self, bool value, digitalio_drive_mode_t drive_mode);
void digitalinout_set_value(ox_obj_t self, bool value);
