// The status LED: a single-colour LED on P1_09 that shows the supervisor's
// patterns.
//
// Invariant: the pin is claimed (a push-pull output) only between
// status_led_init and status_led_deinit; it is driven high exactly when the
// current colour, scaled per channel by the brightness, is non-zero.
#pragma once

#include <cstdint>

inline constexpr uint32_t STATUS_COLOR_GREEN = 0x003000;   // program finished
inline constexpr uint32_t STATUS_COLOR_RED = 0x300000;     // ended with an exception
inline constexpr uint32_t STATUS_COLOR_YELLOW = 0x303000;  // safe mode, start-up window
inline constexpr uint32_t STATUS_COLOR_WHITE = 0x303030;   // entering the prompt
inline constexpr uint32_t STATUS_COLOR_OFF = 0x000000;

// Each channel of `rgb` times `brightness` / 255.
constexpr uint32_t status_led_scale(uint32_t rgb, uint8_t brightness) {
    uint32_t r = ((rgb >> 16) & 0xFF) * brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xFF) * brightness / 255;
    uint32_t b = (rgb & 0xFF) * brightness / 255;
    return (r << 16) | (g << 8) | b;
}

// Claims the pin and shows the current colour; a second call does nothing.
void status_led_init();
void status_led_deinit();
void new_status_color(uint32_t rgb);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();
// Whether the pin is claimed.
bool status_led_is_claimed();
