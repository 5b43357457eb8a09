// microcontroller.Pin: the argument checks and the printed name of a pin.
#include "shared-bindings/microcontroller/Pin.h"

#include "py/map.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

// The key of the first entry of `table` whose value is `pin`, or OX_QSTR_NULL.
qstr find_in_table(const ox_obj_dict_t &table, const mcu_pin_obj_t *pin) {
    const ox_map_t &map = table.map;
    for (size_t i = 0; i < map.used; i++) {
        if (map.table[i].value == OX_OBJ_FROM_PTR(pin)) {
            return OX_OBJ_QSTR_VALUE(map.table[i].key);
        }
    }
    return OX_QSTR_NULL;
}

void pin_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    bool in_board;
    qstr name = mcu_pin_name(OX_OBJ_TO_PTR<const mcu_pin_obj_t>(self_in), &in_board);
    if (in_board) {
        ox_printf(print, "%q.%q", OX_QSTR_board, name);
    } else {
        ox_printf(print, "%q.%q.%q", OX_QSTR_microcontroller, OX_QSTR_pin, name);
    }
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, OX_QSTR_Pin, OX_TYPE_FLAG_NONE, ox_slot_print(pin_print));

qstr mcu_pin_name(const mcu_pin_obj_t *pin, bool *in_board) {
    qstr name = find_in_table(board_module_globals, pin);
    *in_board = name != OX_QSTR_NULL;
    return *in_board ? name : find_in_table(mcu_pin_globals, pin);
}

const mcu_pin_obj_t *validate_obj_is_pin(ox_obj_t obj, qstr arg_name) {
    if (!ox_obj_is_type(obj, &mcu_pin_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                static_cast<qstr>(OX_QSTR_Pin), static_cast<qstr>(ox_obj_get_type(obj)->name));
    }
    return OX_OBJ_TO_PTR<const mcu_pin_obj_t>(obj);
}

const mcu_pin_obj_t *validate_obj_is_free_pin(ox_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(ox_obj_t obj, qstr arg_name) {
    return obj == ox_const_none ? nullptr : validate_obj_is_free_pin(obj, arg_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    if (!common_hal_mcu_pin_is_free(pin)) {
        bool in_board;
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q in use"), mcu_pin_name(pin, &in_board));
    }
}
