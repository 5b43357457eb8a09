// rotaryio.IncrementalEncoder and the rotaryio module.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Connects Python to an encoder record that interrupts update in the background. Construction
// claims two free pins and starts the counting; after that the properties just read or write
// fields of the record. They go through live_self, which raises once the encoder is deinitialised.
// Leaving a with block, calling deinit and garbage collection all end in the same deinit function.
rotaryio_incrementalencoder_obj_t *live_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<rotaryio_incrementalencoder_obj_t>(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t encoder_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pin_a, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_pin_b, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_divisor, OX_ARG_INT, {.u_int = 4}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    // Both pins are checked before the record is allocated, so a busy or wrong pin raises without
    // leaving anything to undo.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(vals[ARG_pin_a].u_obj, OX_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(vals[ARG_pin_b].u_obj, OX_QSTR_pin_b);
    // The finaliser matters because the pin drivers hold pointers to callbacks inside this record:
    // they must be removed before the collector reuses the memory.
    auto *self = ox_obj_malloc_with_finaliser<rotaryio_incrementalencoder_obj_t>(type);
    int result = common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    if (result != 0) {
        // The result is a negative error number and OSError carries the positive one, so -5 is
        // raised as 5.
        ox_raise_OSError(-result);
    }
    self->divisor = int8_t(vals[ARG_divisor].u_int);
    return OX_OBJ_FROM_PTR(self);
}

// Does not use live_self, so an encoder that is already deinitialised raises no error here. That
// matters when deinit is called inside a with block, whose exit calls it again, and when the
// finaliser runs later.
ox_obj_t encoder_deinit(ox_obj_t self_in) {
    common_hal_rotaryio_incrementalencoder_deinit(OX_OBJ_TO_PTR<rotaryio_incrementalencoder_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(encoder_deinit_obj, encoder_deinit);

ox_obj_t encoder_enter(ox_obj_t self_in) { return self_in; }
OX_DEFINE_CONST_FUN_OBJ_1(encoder_enter_obj, encoder_enter);

// Drops the exception details and returns the None from encoder_deinit, so an exception in the
// block still propagates.
ox_obj_t encoder_exit(size_t, const ox_obj_t *args) { return encoder_deinit(args[0]); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(encoder_exit_obj, 4, 4, encoder_exit);

// The position is a full machine word that may not fit a small integer, so a general integer
// object is made.
ox_obj_t encoder_get_position(ox_obj_t self_in) { return ox_obj_new_int(live_self(self_in)->position); }
OX_DEFINE_CONST_FUN_OBJ_1(encoder_get_position_obj, encoder_get_position);

// The count of quarter steps in progress is kept.
ox_obj_t encoder_set_position(ox_obj_t self_in, ox_obj_t value) {
    // Stores one word without stopping the interrupts, so counting goes on from the new value.
    live_self(self_in)->position = ox_obj_get_int(value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(encoder_set_position_obj, encoder_set_position);

// An int8_t always fits a small integer, so no heap allocation is needed.
ox_obj_t encoder_get_divisor(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(live_self(self_in)->divisor); }
OX_DEFINE_CONST_FUN_OBJ_1(encoder_get_divisor_obj, encoder_get_divisor);

ox_obj_t encoder_set_divisor(ox_obj_t self_in, ox_obj_t value) {
    live_self(self_in)->divisor = int8_t(ox_obj_get_int(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(encoder_set_divisor_obj, encoder_set_divisor);

TV_PROPERTY_GETSET(encoder_position, &encoder_get_position_obj, &encoder_set_position_obj);
TV_PROPERTY_GETSET(encoder_divisor, &encoder_get_divisor_obj, &encoder_set_divisor_obj);

// __del__ is the name the collector's finaliser looks up, and it maps to the same function as
// deinit.
const ox_rom_map_elem_t encoder_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&encoder_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&encoder_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&encoder_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&encoder_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_position), OX_ROM_PTR(&encoder_position)},
    {OX_ROM_QSTR(OX_QSTR_divisor), OX_ROM_PTR(&encoder_divisor)},
};
OX_DEFINE_CONST_DICT(encoder_locals_dict, encoder_locals_table);

const ox_rom_map_elem_t rotaryio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_rotaryio)},
    {OX_ROM_QSTR(OX_QSTR_IncrementalEncoder), OX_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
OX_DEFINE_CONST_DICT(rotaryio_module_globals, rotaryio_module_globals_table);

}  // namespace

// The accessor flag is needed for position and divisor: it makes attribute access run the getter
// and setter instead of handing back the property object.
OX_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, OX_QSTR_IncrementalEncoder, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(encoder_make_new), ox_slot_locals_dict(&encoder_locals_dict));

OX_DEFINE_CONST_MODULE(ox_module_rotaryio, rotaryio_module_globals);
