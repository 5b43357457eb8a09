// A panel driven over a display bus: the initialisation sequence, the
// backlight or brightness command, and incremental refreshes of the RAM
// window from the root group.
//
// Invariant: a bus display lives in the display slot (static) and keeps
// running across runs. A refresh needs no heap memory: the pixel buffer
// (at most 512 bytes) and its mask live on the stack, and each dirty area
// is cut into pieces that fit them, by rows and, for rows wider than the
// buffer, by columns too. auto_refresh holds one supervisor-tick reference
// while true.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_core.h"

struct busdisplay_busdisplay_obj_t {
    ox_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    ox_obj_t backlight;  // a DigitalInOut (port heap), or None
    uint64_t last_refresh_call;
    float current_brightness;
    uint16_t brightness_command;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool first_manual_refresh;
    bool backlight_on_high;
};

extern "C" const ox_obj_type_t busdisplay_busdisplay_type;

// The pixel buffer of one piece: 128 words, 512 bytes.
inline constexpr uint32_t BUSDISPLAY_BUFFER_WORDS = 128;

// Everything the binding has checked: the bus kind, rotation a multiple of
// 90, SH1107 only at depth 1, native_frames_per_second 1-1000. Raises
// ValueError "Invalid %q" for an init sequence whose lengths or delays run
// past its end (before anything is sent), and RuntimeError "%q init failed"
// when a keyboard interrupt arrives while it waits for the bus.
struct busdisplay_config_t {
    uint16_t width, height;
    int16_t colstart, rowstart;
    uint16_t rotation, color_depth;
    bool grayscale, pixels_in_byte_share_row;
    uint8_t bytes_per_cell;
    bool reverse_pixels_in_byte, reverse_bytes_in_word;
    uint8_t set_column_command, set_row_command, write_ram_command;
    uint16_t brightness_command;
    float brightness;
    bool single_byte_bounds, data_as_commands, auto_refresh;
    uint16_t native_frames_per_second;
    bool backlight_on_high, SH1107_addressing;
};
void common_hal_busdisplay_busdisplay_construct(busdisplay_busdisplay_obj_t *self, ox_obj_t bus,
                                                const uint8_t *init_sequence, uint32_t init_len,
                                                ox_obj_t backlight_pin, const busdisplay_config_t *config);
// Refresh now, paced when auto-refresh is off (target_ms < 0: no target;
// max_ms < 0: no minimum). RuntimeError "Below minimum frame rate".
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, int32_t target_ms, int32_t max_ms);
bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh);
// False when the brightness cannot be set.
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness);
float common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation);
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, displayio_group_t *root);
// Paints row y into `buffer` (width RGB565 pixels); the caller has checked
// the colour space and the buffer's size.
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint16_t *buffer);

// The slot's hooks.
void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self);
void release_busdisplay(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self);

// The pieces an area is cut into (exposed for the unit tests of the
// splitter): rows and columns per piece.
struct busdisplay_piece_plan_t {
    uint16_t rows;
    uint16_t columns;
};
busdisplay_piece_plan_t busdisplay_plan_pieces(const _displayio_colorspace_t *colorspace, bool SH1107_addressing,
                                               const displayio_area_t *area);
