// What a display sends its panel through: the bus operations of FourWire and
// I2CDisplayBus, and the controller's RAM-window commands.
//
// Invariant: `bus` is the bus object in the display-bus slot (a static
// record), and the operations are those of its kind. Every send happens
// between a begin_transaction that answered true and its end_transaction.
// The 16-bit command fields hold a byte, or NO_COMMAND (0x100) when the
// panel has no such command.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

enum display_byte_type_t : uint8_t { DISPLAY_COMMAND = 0, DISPLAY_DATA = 1 };
enum display_chip_select_behavior_t : uint8_t { CHIP_SELECT_UNTOUCHED = 0, CHIP_SELECT_TOGGLE_EVERY_BYTE = 1 };

inline constexpr uint16_t NO_COMMAND = 0x100;

typedef bool (*display_bus_bus_reset)(ox_obj_t bus);
typedef bool (*display_bus_bus_free)(ox_obj_t bus);
typedef bool (*display_bus_begin_transaction)(ox_obj_t bus);
typedef void (*display_bus_send)(ox_obj_t bus, display_byte_type_t byte_type,
                                 display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t len);
typedef void (*display_bus_end_transaction)(ox_obj_t bus);
typedef void (*display_bus_flush)(ox_obj_t bus);
typedef void (*display_bus_collect_ptrs)(ox_obj_t bus);

struct displayio_display_core_t;

struct displayio_display_bus_t {
    ox_obj_t bus;
    display_bus_bus_reset bus_reset;
    display_bus_bus_free bus_free;
    display_bus_begin_transaction begin_transaction;
    display_bus_send send;
    display_bus_end_transaction end_transaction;
    display_bus_flush flush;  // null: nothing to flush
    display_bus_collect_ptrs collect_ptrs;
    uint16_t ram_width;
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t column_command;
    uint16_t row_command;
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    bool data_as_commands;
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

// Fills in the operations for the kind of `bus` (FourWire or
// I2CDisplayBus; the caller has checked) and the window commands.
void displayio_display_bus_construct(displayio_display_bus_t *self, ox_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t column_command,
                                     uint16_t row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian);
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);
// Sends the column and row window of `area` (panel coordinates); false when
// the bus was busy and the window is not set.
bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area);
