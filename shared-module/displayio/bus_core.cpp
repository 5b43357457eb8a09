// RAM-window commands. The window is sent before every piece of pixels, so
// that a controller that auto-increments within the window receives exactly
// the piece's rectangle.
#include "shared-module/displayio/bus_core.h"

#include "shared-module/displayio/display_core.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

void displayio_display_bus_construct(displayio_display_bus_t *self, ox_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t column_command,
                                     uint16_t row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian) {
    self->bus = bus;
    if (ox_obj_is_type(bus, &fourwire_fourwire_type)) {
        self->bus_reset = common_hal_fourwire_fourwire_reset;
        self->bus_free = common_hal_fourwire_fourwire_bus_free;
        self->begin_transaction = common_hal_fourwire_fourwire_begin_transaction;
        self->send = common_hal_fourwire_fourwire_send;
        self->end_transaction = common_hal_fourwire_fourwire_end_transaction;
    } else {
        self->bus_reset = common_hal_i2cdisplaybus_i2cdisplaybus_reset;
        self->bus_free = common_hal_i2cdisplaybus_i2cdisplaybus_bus_free;
        self->begin_transaction = common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction;
        self->send = common_hal_i2cdisplaybus_i2cdisplaybus_send;
        self->end_transaction = common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction;
    }
    self->flush = nullptr;
    self->collect_ptrs = nullptr;
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = column_command;
    self->row_command = row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = SH1107_addressing;
    self->address_little_endian = address_little_endian;
}

bool displayio_display_bus_is_free(displayio_display_bus_t *self) { return self->bus_free(self->bus); }

bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    return self->begin_transaction(self->bus);
}

void displayio_display_bus_end_transaction(displayio_display_bus_t *self) { self->end_transaction(self->bus); }

namespace {

// The coordinate bytes of one window edge pair: one byte each below 256
// RAM pixels, else two (high first unless little-endian). Answers the count.
uint32_t coordinate_bytes(const displayio_display_bus_t *self, uint16_t ram_size, uint16_t first, uint16_t last,
                          uint8_t *out) {
    if (ram_size < 256) {
        out[0] = uint8_t(first);
        out[1] = uint8_t(last);
        return 2;
    }
    const uint16_t values[2] = {first, last};
    for (int i = 0; i < 2; i++) {
        uint8_t high = uint8_t(values[i] >> 8), low = uint8_t(values[i]);
        out[2 * i] = self->address_little_endian ? low : high;
        out[2 * i + 1] = self->address_little_endian ? high : low;
    }
    return 4;
}

// One command with its payload, as data or (data_as_commands) as command
// bytes in the same send.
bool send_window_command(displayio_display_bus_t *self, uint8_t command, const uint8_t *payload, uint32_t len,
                         display_chip_select_behavior_t chip_select) {
    if (!self->begin_transaction(self->bus)) {
        return false;
    }
    if (self->data_as_commands) {
        uint8_t bytes[5] = {command};
        for (uint32_t i = 0; i < len; i++) {
            bytes[1 + i] = payload[i];
        }
        self->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, bytes, len + 1);
    } else {
        self->send(self->bus, DISPLAY_COMMAND, chip_select, &command, 1);
        self->send(self->bus, DISPLAY_DATA, chip_select, payload, len);
    }
    self->end_transaction(self->bus);
    return true;
}

bool send_set_current(displayio_display_bus_t *self, uint16_t command, const uint8_t *payload, uint32_t len,
                      display_chip_select_behavior_t chip_select) {
    if (command == NO_COMMAND) {
        return true;
    }
    if (!self->begin_transaction(self->bus)) {
        return false;
    }
    uint8_t byte = uint8_t(command);
    self->send(self->bus, DISPLAY_COMMAND, chip_select, &byte, 1);
    self->send(self->bus, DISPLAY_DATA, chip_select, payload, len / 2);
    self->end_transaction(self->bus);
    return true;
}

}  // namespace

bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area) {
    int32_t x1 = area->x1 + self->colstart, x2 = area->x2 + self->colstart;
    int32_t y1 = area->y1 + self->rowstart, y2 = area->y2 + self->rowstart;
    const _displayio_colorspace_t &cs = core->colorspace;
    if (cs.depth < 8) {
        int32_t per_cell = (8 / cs.depth) * cs.bytes_per_cell;
        if (cs.pixels_in_byte_share_row) {
            x1 /= per_cell;
            x2 /= per_cell;
        } else {
            y1 /= per_cell;
            y2 /= per_cell;
        }
    }
    x2 -= 1;
    y2 -= 1;
    display_chip_select_behavior_t chip_select = self->always_toggle_chip_select || self->data_as_commands
                                                     ? CHIP_SELECT_TOGGLE_EVERY_BYTE
                                                     : CHIP_SELECT_UNTOUCHED;
    uint8_t payload[4];
    uint32_t len;
    if (self->SH1107_addressing) {
        payload[0] = uint8_t(0x10 | ((x1 >> 4) & 0x0F));
        payload[1] = uint8_t(x1 & 0x0F);
        len = 2;
    } else {
        len = coordinate_bytes(self, self->ram_width, uint16_t(x1), uint16_t(x2), payload);
    }
    if (!send_window_command(self, uint8_t(self->column_command), payload, len, chip_select) ||
        !send_set_current(self, self->set_current_column_command, payload, len, chip_select)) {
        return false;
    }
    if (self->SH1107_addressing) {
        payload[0] = uint8_t(0xB0 | y1);
        len = 1;
    } else {
        len = coordinate_bytes(self, self->ram_height, uint16_t(y1), uint16_t(y2), payload);
    }
    return send_window_command(self, uint8_t(self->row_command), payload, len, chip_select) &&
           send_set_current(self, self->set_current_row_command, payload, len, chip_select);
}
