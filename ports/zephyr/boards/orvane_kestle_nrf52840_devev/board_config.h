// The Kestle Glimmer Devev board: names and fixed wiring, in one place.
//
// Invariant: these are the board's identity as the console banner, the boot
// output and Python report it; they never change at run time.
#pragma once

inline constexpr char TAVRIX_BOARD_NAME[] = "Kestle Glimmer Devev";
inline constexpr char TAVRIX_BOARD_ID[] = "orvane_kestle_nrf52840_devev_zephyr";
inline constexpr char TAVRIX_CHIP_NAME[] = "nrf52840";
