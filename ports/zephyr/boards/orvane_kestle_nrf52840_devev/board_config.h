// The Kestle Glimmer Devev board: names and fixed wiring, in one place.
//
// Invariant: these are the board's identity as the console banner, the boot
// output and Python report it; they never change at run time.
#pragma once

#include <cstdint>

inline constexpr char TAVRIX_BOARD_NAME[] = "Kestle Glimmer Devev";
inline constexpr char TAVRIX_BOARD_ID[] = "orvane_kestle_nrf52840_devev_zephyr";
inline constexpr char TAVRIX_CHIP_NAME[] = "nrf52840";

// The status LED: a single-colour LED on P1_09 (GPIO port 1, pin 9), lit
// while the pin is driven high.
inline constexpr uint8_t TAVRIX_STATUS_LED_PORT = 1;
inline constexpr uint8_t TAVRIX_STATUS_LED_PIN = 9;
