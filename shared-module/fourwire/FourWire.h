// A display bus over SPI: with a data/command pin (4-wire), or without one
// as 9-bit words (3-wire).
//
// Invariant: a FourWire lives in the display-bus slot (static), so its pin
// objects come from the port heap and survive the end of a run; `bus` is
// one of the board's static SPI objects. command, chip_select and reset are
// DigitalInOut objects or None; own_* says which this bus made and frees.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/displayio/bus_core.h"

struct fourwire_fourwire_obj_t {
    ox_obj_base_t base;
    busio_spi_obj_t *bus;
    ox_obj_t command;
    ox_obj_t chip_select;
    ox_obj_t reset;
    uint32_t frequency;
    uint8_t polarity;
    uint8_t phase;
    bool own_command;
    bool own_chip_select;
    bool own_reset;
};

extern "C" const ox_obj_type_t fourwire_fourwire_type;

// Pins are Pin objects or None (checked here: TypeError/ValueError as
// digitalinout_protocol_from_pin raises).
void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ox_obj_t command,
                                            ox_obj_t chip_select, ox_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase);
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);
// Bus operations (displayio/bus_core.h); `bus` is the FourWire.
bool common_hal_fourwire_fourwire_reset(ox_obj_t bus);
bool common_hal_fourwire_fourwire_bus_free(ox_obj_t bus);
bool common_hal_fourwire_fourwire_begin_transaction(ox_obj_t bus);
void common_hal_fourwire_fourwire_send(ox_obj_t bus, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t len);
void common_hal_fourwire_fourwire_end_transaction(ox_obj_t bus);
