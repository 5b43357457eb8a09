// The pin records of the chip and the microcontroller.pin table, made from
// the one pin list. Pin bookkeeping keeps no state on this board.
#include "ports/zephyr/common-hal/microcontroller/pins.h"

#include <zephyr/devicetree.h>

#include "py/map.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

constexpr const struct device *port_device(int port) {
    return port == 0 ? DEVICE_DT_GET(DT_NODELABEL(gpio0)) : DEVICE_DT_GET(DT_NODELABEL(gpio1));
}

}  // namespace

#define TAVRIX_DEFINE_PIN(port, number, name, qstr_name) \
    const mcu_pin_obj_t pin_##name = {{&mcu_pin_type}, port_device(port), number};
TAVRIX_FOR_EACH_PIN(TAVRIX_DEFINE_PIN)
#undef TAVRIX_DEFINE_PIN

namespace {

#define TAVRIX_PIN_ENTRY(port, number, name, qstr_name) {OX_ROM_QSTR(qstr_name), OX_ROM_PTR(&pin_##name)},
const ox_rom_map_elem_t mcu_pin_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_pin)},
    TAVRIX_FOR_EACH_PIN(TAVRIX_PIN_ENTRY)
};
#undef TAVRIX_PIN_ENTRY
static_assert(sizeof mcu_pin_globals_table / sizeof mcu_pin_globals_table[0] == 1 + 32 + 16);

}  // namespace

OX_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *) { return true; }
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *) {}
void claim_pin(const mcu_pin_obj_t *) {}
void reset_pin(const mcu_pin_obj_t *) {}
void common_hal_reset_pin(const mcu_pin_obj_t *) {}
void common_hal_never_reset_pin(const mcu_pin_obj_t *) {}
