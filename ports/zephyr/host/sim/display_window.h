// The live view of a display panel (--display-window): an SDL window showing
// the wiring file's first panel at an integer zoom, redrawn after refreshes.
//
// Invariants:
// - Every SDL call happens on the window's own host thread; the panel's
//   listener only sets a flag and wakes that thread, so the firmware never
//   waits for the window.
// - Without a display server the simulator says so in one line on stderr and
//   goes on without a window.
#pragma once

inline constexpr int DISPLAY_WINDOW_DEFAULT_ZOOM = 2;
inline constexpr int DISPLAY_WINDOW_MAX_ZOOM = 16;

// Opens the window (the title is "tavrix-sim <panel name>") before it
// returns; exits with status 2 when the wiring file has no panel.
void display_window_start(int zoom);
