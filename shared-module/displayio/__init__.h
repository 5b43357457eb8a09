// The display and display-bus slots that outlive every run, and the hooks
// the supervisor calls around runs.
//
// Invariant: a slot is empty when its type word is null (static storage
// starts zeroed) or the None type (once released: a program may still hold
// the object, and sees a None-typed one); otherwise it holds exactly the
// kind its type says. This
// build has room for one display and one bus. Only the interpreter's thread
// touches the slots.
#pragma once

#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

union primary_display_bus_t {
    ox_obj_base_t base;
    fourwire_fourwire_obj_t fourwire_bus;
    i2cdisplaybus_i2cdisplaybus_obj_t i2cdisplay_bus;
};

union primary_display_t {
    ox_obj_base_t base;
    busdisplay_busdisplay_obj_t display;
};

inline constexpr int DISPLAY_SLOT_COUNT = 1;

extern primary_display_bus_t display_buses[DISPLAY_SLOT_COUNT];
extern primary_display_t displays[DISPLAY_SLOT_COUNT];
extern int8_t primary_display_number;

// A free slot, or RuntimeError "Too many display busses; forgot
// displayio.release_displays() ?" / "Too many displays".
primary_display_bus_t *allocate_display_bus_or_raise();
primary_display_t *allocate_display_or_raise();

void common_hal_displayio_release_displays();
void displayio_background();
void displayio_gc_collect();
ox_obj_t common_hal_displayio_get_primary_display();
void common_hal_displayio_set_primary_display(ox_obj_t display);
