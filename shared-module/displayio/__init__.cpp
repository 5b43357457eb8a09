// The display slots and their life across runs.
#include "shared-module/displayio/__init__.h"

#include "py/runtime.h"
#include "supervisor/display.h"

primary_display_bus_t display_buses[DISPLAY_SLOT_COUNT];
primary_display_t displays[DISPLAY_SLOT_COUNT];
int8_t primary_display_number = -1;

namespace {

bool slot_holds(const ox_obj_base_t &base, const ox_obj_type_t *type) { return base.type == type; }

bool slot_empty(const ox_obj_base_t &base) { return base.type == nullptr || base.type == &ox_type_NoneType; }

// An emptied slot keeps a type word: a program may still hold the object.
template <typename T> void empty_slot(T *slot) {
    memset(slot, 0, sizeof *slot);
    slot->base.type = &ox_type_NoneType;
}

void release_bus(primary_display_bus_t *slot) {
    if (slot_holds(slot->base, &fourwire_fourwire_type)) {
        common_hal_fourwire_fourwire_deinit(&slot->fourwire_bus);
    } else if (slot_holds(slot->base, &i2cdisplaybus_i2cdisplaybus_type)) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(&slot->i2cdisplay_bus);
    }
    empty_slot(slot);
}

}  // namespace

primary_display_bus_t *allocate_display_bus_or_raise() {
    for (auto &slot : display_buses) {
        if (slot_empty(slot.base)) {
            return &slot;
        }
    }
    ox_raise_RuntimeError(OX_ERROR_TEXT("Too many display busses; forgot displayio.release_displays() ?"));
}

primary_display_t *allocate_display_or_raise() {
    for (auto &slot : displays) {
        if (slot_empty(slot.base)) {
            return &slot;
        }
    }
    ox_raise_RuntimeError(OX_ERROR_TEXT("Too many displays"));
}

void common_hal_displayio_release_displays() {
    primary_display_number = -1;
    for (auto &slot : displays) {
        if (slot_holds(slot.base, &busdisplay_busdisplay_type)) {
            release_busdisplay(&slot.display);
        }
        empty_slot(&slot);
    }
    for (auto &slot : display_buses) {
        release_bus(&slot);
    }
}

void reset_displays() {
    for (auto &slot : displays) {
        if (slot_holds(slot.base, &busdisplay_busdisplay_type)) {
            busdisplay_busdisplay_reset(&slot.display);
        }
    }
}

void displayio_background() {
    for (auto &slot : displays) {
        if (slot_holds(slot.base, &busdisplay_busdisplay_type)) {
            busdisplay_busdisplay_background(&slot.display);
        }
    }
}

void displayio_gc_collect() {
    for (auto &slot : displays) {
        if (slot_holds(slot.base, &busdisplay_busdisplay_type)) {
            busdisplay_busdisplay_collect_ptrs(&slot.display);
        }
    }
}

ox_obj_t common_hal_displayio_get_primary_display() {
    if (primary_display_number < 0 || slot_empty(displays[primary_display_number].base)) {
        return ox_const_none;
    }
    return OX_OBJ_FROM_PTR(&displays[primary_display_number]);
}

void common_hal_displayio_set_primary_display(ox_obj_t display) {
    if (display == ox_const_none) {
        primary_display_number = -1;
        return;
    }
    for (int i = 0; i < DISPLAY_SLOT_COUNT; i++) {
        if (display == OX_OBJ_FROM_PTR(&displays[i])) {
            primary_display_number = int8_t(i);
            return;
        }
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), OX_QSTR_display, OX_QSTR_Display,
                            OX_QSTR_AnyDisplay, static_cast<qstr>(ox_obj_get_type(display)->name));
}

void common_hal_displayio_auto_primary_display() {
    if (primary_display_number >= 0) {
        return;
    }
    for (int i = 0; i < DISPLAY_SLOT_COUNT; i++) {
        if (!slot_empty(displays[i].base)) {
            primary_display_number = int8_t(i);
            return;
        }
    }
}

uint32_t maybe_refresh_epaperdisplay() { return 0; }
