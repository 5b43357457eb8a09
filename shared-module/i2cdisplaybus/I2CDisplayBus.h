// A display bus over I2C: control byte 0x40 before data, 0x80 before each
// command byte.
//
// Invariant: the bus lives in the display-bus slot (static); `bus` is one of
// the board's static I2C objects; `reset` is a DigitalInOut by value, its
// pin null when there is no reset pin.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/bus_core.h"

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    ox_obj_base_t base;
    busio_i2c_obj_t *bus;
    digitalio_digitalinout_obj_t reset;
    uint16_t address;
};

extern "C" const ox_obj_type_t i2cdisplaybus_i2cdisplaybus_type;

// Pulses a reset pin (null for none), then probes the address: ValueError
// "Unable to find I2C Display at %x" when nobody answers.
void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, const mcu_pin_obj_t *reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ox_obj_t bus);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ox_obj_t bus);
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ox_obj_t bus);
void common_hal_i2cdisplaybus_i2cdisplaybus_send(ox_obj_t bus, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t len);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ox_obj_t bus);
