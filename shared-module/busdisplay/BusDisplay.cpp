// Bus displays: initialisation, brightness and the refresh engine.
#include "shared-module/busdisplay/BusDisplay.h"

#include <algorithm>

#include "py/ox_hal.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/autoreload.h"
#include "supervisor/background_callback.h"
#include "supervisor/port_heap.h"
#include "supervisor/tick.h"

namespace {

// Brings up a panel by replaying its init sequence over the bus, then keeps it in step with the
// root group. A refresh asks the core for its dirty areas, clips each, cuts it into pieces that
// fit a stack buffer, paints a piece and sends it. Refreshes start from the background hook when
// auto_refresh is on, or from an explicit call that can be paced; both end in refresh_display.
// Transactions are closed before delays and background callbacks, so the bus is not held across
// them.
constexpr uint8_t DELAY_FOLLOWS = 0x80;
constexpr uint32_t DEFAULT_PAUSE_MS = 10;
// The mask has one bit per pixel of the largest piece (1-bit panels).
constexpr uint32_t MAX_PIECE_PIXELS = BUSDISPLAY_BUFFER_WORDS * 32;
constexpr uint32_t MASK_WORDS = MAX_PIECE_PIXELS / 32 + 1;

// Checks that every entry's data and delay lie inside the sequence.
void check_init_sequence(const uint8_t *seq, uint32_t len) {
    uint32_t i = 0;
    while (i < len) {
        if (len - i < 2) {
            ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), OX_QSTR_init_sequence);
        }
        // The second byte holds the data length in its low 7 bits and the delay flag in its top
        // bit: 0x82 means two data bytes and a delay byte, so the entry takes 2 + 2 + 1 = 5 bytes.
        uint32_t entry = 2 + (seq[i + 1] & 0x7F) + ((seq[i + 1] & DELAY_FOLLOWS) != 0 ? 1 : 0);
        if (entry > len - i) {
            ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), OX_QSTR_init_sequence);
        }
        i += entry;
    }
}

// Returns with a transaction open, which the caller must end. Background callbacks run between
// tries, and a keyboard interrupt ends the wait with RuntimeError.
void wait_for_bus(busdisplay_busdisplay_obj_t *self) {
    while (!displayio_display_bus_begin_transaction(&self->bus)) {
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            ox_raise_msg_varg(&ox_type_RuntimeError, OX_ERROR_TEXT("%q init failed"), OX_QSTR_display);
        }
    }
}

// Sends the entries in order, each in its own transaction. The whole sequence is checked first, so
// the loop can read lengths and delays without testing bounds again.
void play_init_sequence(busdisplay_busdisplay_obj_t *self, const uint8_t *seq, uint32_t len) {
    check_init_sequence(seq, len);
    displayio_display_bus_t *bus = &self->bus;
    for (uint32_t i = 0; i < len;) {
        uint8_t command = seq[i];
        uint32_t data_len = seq[i + 1] & 0x7F;
        bool delay_follows = (seq[i + 1] & DELAY_FOLLOWS) != 0;
        const uint8_t *data = seq + i + 2;
        wait_for_bus(self);
        if (bus->data_as_commands) {
            uint8_t entry[1 + 0x7F];
            entry[0] = command;
            memcpy(entry + 1, data, data_len);
            bus->send(bus->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, entry, data_len + 1);
        } else {
            bus->send(bus->bus, DISPLAY_COMMAND,
                      data_len > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED, &command, 1);
            bus->send(bus->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, data, data_len);
        }
        displayio_display_bus_end_transaction(bus);
        uint32_t pause = DEFAULT_PAUSE_MS;
        if (delay_follows) {
            // The delay byte sits right after the data. It counts milliseconds, except that 0xFF
            // means 500; an entry without one waits 10.
            pause = data[data_len] == 0xFF ? 500 : data[data_len];
        }
        ox_hal_delay_ms(pause);
        i += 2 + data_len + (delay_follows ? 1 : 0);
    }
}

// Depth 16 gives 2 bytes a pixel, depth 1 gives 8 pixels a byte. Below 8 bits the division drops a
// partial byte, so a piece must hold whole bytes.
uint32_t piece_bytes(const _displayio_colorspace_t *cs, uint32_t pixels) {
    return cs->depth >= 8 ? pixels * (cs->depth / 8) : pixels / (8 / cs->depth);
}

// Paints and sends one piece. False when the bus was busy.
bool send_piece(busdisplay_busdisplay_obj_t *self, const displayio_area_t *piece) {
    uint32_t buffer[BUSDISPLAY_BUFFER_WORDS];
    uint32_t mask[MASK_WORDS];
    uint32_t pixels = displayio_area_size(piece);
    uint32_t bytes = piece_bytes(&self->core.colorspace, pixels);
    memset(buffer, 0, (bytes + 3) & ~3u);
    memset(mask, 0, (pixels / 32 + 1) * sizeof(uint32_t));
    displayio_display_core_fill_area(&self->core, piece, mask, buffer);
    // Painting is finished before the bus is taken, so the bus is not held meanwhile. If the
    // region cannot be set, begin_transaction is not tried, and neither failure leaves a
    // transaction begun here to end.
    if (!displayio_display_bus_set_region_to_update(&self->bus, &self->core, piece) ||
        !displayio_display_bus_begin_transaction(&self->bus)) {
        return false;
    }
    displayio_display_bus_t *bus = &self->bus;
    if (!bus->data_as_commands) {
        bus->send(bus->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &self->write_ram_command, 1);
    }
    bus->send(bus->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, reinterpret_cast<uint8_t *>(buffer), bytes);
    displayio_display_bus_end_transaction(bus);
    background_callback_run_all();
    return true;
}

void refresh_area(busdisplay_busdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return;
    }
    busdisplay_piece_plan_t plan = busdisplay_plan_pieces(&self->core.colorspace, self->bus.SH1107_addressing, &clipped);
    for (int32_t y = clipped.y1; y < clipped.y2; y += plan.rows) {
        for (int32_t x = clipped.x1; x < clipped.x2; x += plan.columns) {
            // The last piece is trimmed to the area: 320 columns in steps of 256 give 0 to 256 and
            // 256 to 320. The counters are 32 bits wide because a step may pass the int16_t range.
            displayio_area_t piece = {int16_t(x), int16_t(y), int16_t(std::min<int32_t>(x + plan.columns, clipped.x2)),
                                      int16_t(std::min<int32_t>(y + plan.rows, clipped.y2)), nullptr};
            if (!send_piece(self, &piece)) {
                return;
            }
        }
    }
    if (self->bus.flush != nullptr) {
        self->bus.flush(self->bus.bus);
    }
}

// Start may refuse, and then finish is not called. The areas are linked through next and read
// while painting goes on, so the dirty state may be cleared only after the loop, by
// finish_refresh.
bool refresh_display(busdisplay_busdisplay_obj_t *self) {
    if (!displayio_display_bus_is_free(&self->bus) || !displayio_display_core_start_refresh(&self->core)) {
        return false;
    }
    for (const displayio_area_t *area = displayio_display_core_get_refresh_areas(&self->core); area != nullptr;
         area = area->next) {
        refresh_area(self, area);
    }
    displayio_display_core_finish_refresh(&self->core);
    return true;
}

// Deinitialises the pin object before its port heap memory is freed. Setting None makes a second
// call do nothing.
void release_backlight(busdisplay_busdisplay_obj_t *self) {
    if (self->backlight != ox_const_none) {
        digitalinout_deinit(self->backlight);
        port_free(self->backlight);
        self->backlight = ox_const_none;
    }
}

}  // namespace

// Prefers full-width bands of rows that fit the 512-byte buffer. At depth 16 it holds 256 pixels,
// so an area 100 wide and 50 high gets 256 / 100 = 2 rows of 100 columns, and one 320 wide gets 1
// row of 256 columns. An empty area returns before width is used as a divisor.
busdisplay_piece_plan_t busdisplay_plan_pieces(const _displayio_colorspace_t *cs, bool SH1107_addressing,
                                               const displayio_area_t *area) {
    uint32_t width = displayio_area_width(area), height = displayio_area_height(area);
    uint32_t per_buffer = BUSDISPLAY_BUFFER_WORDS * (cs->depth >= 32 ? 1 : 32 / cs->depth);
    if (cs->depth == 24) {
        // 24 bits do not divide a word evenly, so this counts by bytes: 512 / 3 = 170 pixels, 510
        // bytes.
        per_buffer = BUSDISPLAY_BUFFER_WORDS * 4 / 3;
    }
    if (SH1107_addressing) {
        return {8, uint16_t(std::min(width, per_buffer / 8))};
    }
    if (width * height <= per_buffer) {
        return {uint16_t(height), uint16_t(width)};
    }
    // Below 8 bits, pieces keep whole bytes: whole column cells down the
    // rows when pixels share a byte down a column, else along the row.
    uint32_t cell = cs->depth < 8 ? (8 / cs->depth) * cs->bytes_per_cell : 1;
    bool column_cells = cs->depth < 8 && !cs->pixels_in_byte_share_row;
    uint32_t rows = per_buffer / width;
    if (column_cells) {
        // Rounds down to whole cells: depth 1 with one byte per cell makes cells of 8 rows, so
        // 4096 / 300 = 13 rows become 8. A result of 0 falls through to partial rows.
        rows = rows / cell * cell;
    }
    if (rows >= 1) {
        return {uint16_t(std::min(rows, height)), uint16_t(width)};
    }
    // A row wider than the buffer: pieces of part of a row (or of one
    // column cell's rows).
    rows = column_cells ? cell : 1;
    uint32_t columns = per_buffer / rows;
    if (cs->depth < 8 && cs->pixels_in_byte_share_row) {
        columns = columns / cell * cell;
    }
    return {uint16_t(rows), uint16_t(columns)};
}

void common_hal_busdisplay_busdisplay_construct(busdisplay_busdisplay_obj_t *self, ox_obj_t bus,
                                                const uint8_t *init_sequence, uint32_t init_len,
                                                ox_obj_t backlight_pin, const busdisplay_config_t *c) {
    // Runs before any field is set, so a bad sequence raises with the object untouched.
    check_init_sequence(init_sequence, init_len);
    displayio_display_core_construct(&self->core, c->width, c->height, c->rotation, c->color_depth, c->grayscale,
                                     c->pixels_in_byte_share_row, c->bytes_per_cell, c->reverse_pixels_in_byte,
                                     c->reverse_bytes_in_word);
    uint16_t ram_size = c->single_byte_bounds ? 255 : 256;
    displayio_display_bus_construct(&self->bus, bus, ram_size, ram_size, c->colstart, c->rowstart,
                                    c->set_column_command, c->set_row_command, NO_COMMAND, NO_COMMAND,
                                    c->data_as_commands, false, c->SH1107_addressing && c->color_depth == 1, false);
    self->write_ram_command = c->write_ram_command;
    self->brightness_command = c->brightness_command;
    self->native_frames_per_second = c->native_frames_per_second;
    self->native_ms_per_frame = uint16_t(1000 / c->native_frames_per_second);
    self->backlight_on_high = c->backlight_on_high;
    self->first_manual_refresh = true;
    self->last_refresh_call = 0;
    self->current_brightness = -1.0f;
    self->auto_refresh = false;
    // Set before the init sequence, which can raise: release_backlight tests for None, and
    // set_auto_refresh compares with the flag above, so both need real values by then.
    self->backlight = ox_const_none;
    play_init_sequence(self, init_sequence, init_len);
    bool owns = false;
    self->backlight = digitalinout_protocol_from_pin(backlight_pin, OX_QSTR_backlight_pin, true, true, &owns);
    if (self->backlight != ox_const_none) {
        digitalinout_switch_to_output(self->backlight, false, DRIVE_MODE_PUSH_PULL);
    }
    common_hal_busdisplay_busdisplay_set_brightness(self, c->brightness);
    // Comes last, so the background hook does not refresh a panel still being set up. A true value
    // differs from the false stored above and so takes the tick reference.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, c->auto_refresh);
}

// A backlight pin wins over the command and is only on or off: with backlight_on_high, 0.5 drives
// it low and 1.0 high. Through the command, 0.5 is sent as 127, cut down from 127.5. Returns false
// when there is neither pin nor command, or the bus is busy.
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness) {
    if (!self->backlight_on_high) {
        brightness = 1.0f - brightness;
    }
    if (self->backlight != ox_const_none) {
        digitalinout_set_value(self->backlight, brightness > 0.99f);
    } else {
        displayio_display_bus_t *bus = &self->bus;
        if (self->brightness_command == NO_COMMAND || !displayio_display_bus_begin_transaction(bus)) {
            return false;
        }
        uint8_t bytes[2] = {uint8_t(self->brightness_command), uint8_t(brightness * 255)};
        if (bus->data_as_commands) {
            bus->send(bus->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, bytes, 2);
        } else {
            bus->send(bus->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, bytes, 1);
            bus->send(bus->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, bytes + 1, 1);
        }
        displayio_display_bus_end_transaction(bus);
    }
    self->current_brightness = brightness;
    return true;
}

float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self) {
    return self->current_brightness;
}

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self) { return self->auto_refresh; }

// Re-arms the first manual refresh even if the setting was already off. The early return keeps the
// tick reference balanced: it is taken or given back only when the flag changes.
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh) {
    self->first_manual_refresh = !auto_refresh;
    if (auto_refresh == self->auto_refresh) {
        return;
    }
    if (auto_refresh) {
        supervisor_enable_tick();
    } else {
        supervisor_disable_tick();
    }
    self->auto_refresh = auto_refresh;
}

bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, int32_t target_ms, int32_t max_ms) {
    if (!self->auto_refresh && !self->first_manual_refresh && target_ms > 0) {
        uint64_t now = supervisor_ticks_ms64();
        uint64_t elapsed = now - self->core.last_refresh;
        if (max_ms >= 0 && elapsed > uint64_t(max_ms)) {
            ox_raise_RuntimeError(OX_ERROR_TEXT("Below minimum frame rate"));
        }
        uint64_t since_call = now - self->last_refresh_call;
        self->last_refresh_call = now;
        // A caller slower than its target gets false and no painting: with a target of 50, a call
        // 70 ms after the last returns here. Its time is already stored, so the next call is
        // measured from it.
        if (since_call > uint64_t(target_ms)) {
            return false;
        }
        // Waits for the next multiple of the target since the last refresh: target 50 and elapsed
        // 70 give 50 - 20 = 30 ms.
        uint64_t wait = uint64_t(target_ms) - elapsed % uint64_t(target_ms);
        while (supervisor_ticks_ms64() - self->last_refresh_call < wait) {
            ox_hal_delay_ms(1);
            ox_handle_pending(true);
        }
    }
    self->first_manual_refresh = false;
    refresh_display(self);
    return true;
}

// Width and height swap only when the turn crosses between upright and sideways: 0 to 90 swaps, 90
// to 270 does not. The old rotation must be read before the core replaces it.
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation) {
    bool transposed = self->core.rotation != 0 && self->core.rotation != 180;
    int normalised = ((rotation % 360) + 360) % 360;
    bool will_transpose = normalised != 0 && normalised != 180;
    if (transposed != will_transpose) {
        std::swap(self->core.width, self->core.height);
    }
    displayio_display_core_set_rotation(&self->core, rotation);
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, displayio_group_t *root) {
    return displayio_display_core_set_root_group(&self->core, root);
}

// Paints through the same core call as a refresh, but into the caller's memory and without sending
// anything. A width of 1000 gives pieces 0 to 512 and 512 to 1000.
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint16_t *buffer) {
    // Pieces of up to 512 pixels, each painted straight into its part of
    // the row: a row is linear, so a piece's buffer is the row from x on.
    constexpr uint16_t PIECE = 512;
    uint32_t mask[PIECE / 32 + 1];
    for (uint16_t x = 0; x < self->core.width; x += PIECE) {
        uint16_t end = uint16_t(std::min<uint32_t>(uint32_t(x) + PIECE, self->core.width));
        displayio_area_t piece = {int16_t(x), int16_t(y), int16_t(end), int16_t(y + 1), nullptr};
        memset(mask, 0, sizeof mask);
        memset(buffer + x, 0, size_t(end - x) * 2);
        uint32_t *words = reinterpret_cast<uint32_t *>(buffer + x);
        displayio_display_core_fill_area(&self->core, &piece, mask, words);
    }
}

// Holds off while an interrupt or a reload is pending, so that a refresh does not delay it. The
// time test is strict: at 16 ms a frame, painting starts once 17 ms have passed.
void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self) {
    if (!self->auto_refresh || ox_hal_is_interrupted() || autoreload_ready()) {
        return;
    }
    if (supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
}

// The program's objects die with its run: the root group is dropped (the
// panel keeps what it shows until a program sets a new one).
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, true);
    self->core.current_group = nullptr;
    self->core.full_refresh = false;
}

// Auto-refresh goes off first, which gives back the tick reference and stops the background hook.
// The group may outlive the display, so its transform is updated before the pointer is dropped.
void release_busdisplay(busdisplay_busdisplay_obj_t *self) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
    if (self->core.current_group != nullptr) {
        displayio_group_update_transform(self->core.current_group, nullptr);
        self->core.current_group = nullptr;
    }
    release_backlight(self);
}

// The display is static, so the collector learns of the core's pointers here. The backlight is
// left out because it lives in the port heap.
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self) {
    displayio_display_core_collect_ptrs(&self->core);
}
