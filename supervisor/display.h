// The display hooks the supervisor calls around runs.
//
// Invariant: displays and their buses live in static slots
// (shared-module/displayio/__init__.h) and keep running across runs; these
// hooks are called on the interpreter's thread only.
#pragma once

#include <cstdint>

// At start-up: a display in the slot becomes the primary display when none
// is set.
void common_hal_displayio_auto_primary_display();
// After every run: displays drop the run's objects and keep refreshing.
void reset_displays();
// Milliseconds until the e-paper refresh wants to be called again; 0 when
// nothing is outstanding (this build has no e-paper displays).
uint32_t maybe_refresh_epaperdisplay();
// Supervisor background work: automatic refreshes.
void displayio_background();
// During a collection: the objects the display slots hold.
void displayio_gc_collect();
