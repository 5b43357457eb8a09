// Bus devices: one device on a shared I2C or SPI bus, locking the bus (and,
// for SPI, configuring it and driving chip select) around each use.
//
// Invariant: the bus is any object with the bus methods; it is reached only
// through those methods, so a Python stand-in for a bus works as well as the
// board's own. The records live in the collected heap.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct orvane_bus_device_i2cdevice_obj_t {
    ox_obj_base_t base;
    ox_obj_t i2c;
    uint8_t device_address;
};

struct orvane_bus_device_spidevice_obj_t {
    ox_obj_base_t base;
    ox_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;
    ox_obj_t chip_select;  // a DigitalInOut, or None
    bool cs_active_value;
};

extern "C" const ox_obj_type_t orvane_bus_device_i2cdevice_type;
extern "C" const ox_obj_type_t orvane_bus_device_spidevice_type;

// Calls bus.try_lock() until it answers true, running background work; a
// keyboard interrupt (or any pending exception) ends the wait by being raised.
void common_hal_orvane_bus_device_lock(ox_obj_t bus);

// With `probe`, the device must acknowledge its address (ValueError "No I2C
// device at address: 0x%x" otherwise).
void common_hal_orvane_bus_device_i2cdevice_construct(orvane_bus_device_i2cdevice_obj_t *self, ox_obj_t i2c,
                                                         uint8_t device_address, bool probe);
void common_hal_orvane_bus_device_i2cdevice_lock(orvane_bus_device_i2cdevice_obj_t *self);
void common_hal_orvane_bus_device_i2cdevice_unlock(orvane_bus_device_i2cdevice_obj_t *self);

// A chip select pin is made an output at the inactive level.
void common_hal_orvane_bus_device_spidevice_construct(orvane_bus_device_spidevice_obj_t *self, ox_obj_t spi,
                                                         ox_obj_t chip_select, bool cs_active_value,
                                                         uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                         uint8_t extra_clocks);
// Locks and configures the bus, selects the device; answers the bus.
ox_obj_t common_hal_orvane_bus_device_spidevice_enter(orvane_bus_device_spidevice_obj_t *self);
// Deselects the device, sends the extra clocks (0xFF bytes, one per 8
// clocks begun), unlocks the bus.
void common_hal_orvane_bus_device_spidevice_exit(orvane_bus_device_spidevice_obj_t *self);
