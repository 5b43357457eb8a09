// digitalio.DigitalInOut: construction, methods and properties, and the
// helper other modules use to drive a pin of their own.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "supervisor/port_heap.h"

namespace {

// The object behind `self_in`, checked for deinitialisation.
digitalio_digitalinout_obj_t *live_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q in use"), OX_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("Invalid %q"), OX_QSTR_pull);
    }
}

// Only OPEN_DRAIN picks open drain; any other value means push-pull.
digitalio_drive_mode_t drive_mode_from_obj(ox_obj_t obj) {
    return obj == digitalio_drive_mode_obj(DRIVE_MODE_OPEN_DRAIN) ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

// The constructor's own result is not reported: on this board a pin that
// could not be configured stays usable as far as Python is concerned.
ox_obj_t digitalinout_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], OX_QSTR_pin);
    auto *self = ox_obj_malloc<digitalio_digitalinout_obj_t>(type);
    (void)common_hal_digitalio_digitalinout_construct(self, pin);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t digitalinout_obj_deinit(ox_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_obj_deinit);

ox_obj_t digitalinout_enter(ox_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalinout_enter_obj, digitalinout_enter);

ox_obj_t digitalinout_exit(size_t, const ox_obj_t *args) { return digitalinout_obj_deinit(args[0]); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(digitalinout_exit_obj, 4, 4, digitalinout_exit);

ox_obj_t digitalinout_switch_to_output_fun(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_value, ARG_drive_mode };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_value, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_drive_mode, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_PTR(ox_const_none)}},
    };
    digitalio_digitalinout_obj_t *self = live_self(pos[0]);
    ox_arg_val_t vals[2];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 2, allowed, vals);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, vals[ARG_value].u_bool,
                                                                    drive_mode_from_obj(vals[ARG_drive_mode].u_obj)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1, digitalinout_switch_to_output_fun);

ox_obj_t digitalinout_switch_to_input_fun(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pull, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_PTR(ox_const_none)}},
    };
    digitalio_digitalinout_obj_t *self = live_self(pos[0]);
    ox_arg_val_t vals[1];
    ox_arg_parse_all(n_args - 1, pos + 1, kw, 1, allowed, vals);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, digitalio_pull_from_obj(vals[0].u_obj)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1, digitalinout_switch_to_input_fun);

ox_obj_t digitalinout_get_direction(ox_obj_t self_in) {
    return digitalio_direction_obj(common_hal_digitalio_digitalinout_get_direction(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_direction_obj, digitalinout_get_direction);

ox_obj_t digitalinout_set_direction(ox_obj_t self_in, ox_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (value == digitalio_direction_obj(DIRECTION_INPUT)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == digitalio_direction_obj(DIRECTION_OUTPUT)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("Invalid %q"), OX_QSTR_direction);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_direction_obj, digitalinout_set_direction);

ox_obj_t digitalinout_get_value(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_digitalio_digitalinout_get_value(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_value_obj, digitalinout_get_value);

ox_obj_t digitalinout_set_value(ox_obj_t self_in, ox_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Cannot set value when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_value(self, ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_value_obj, digitalinout_set_value);

// The object, checked to be an output (drive mode) or an input (pull).
digitalio_digitalinout_obj_t *output_self(ox_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

digitalio_digitalinout_obj_t *input_self(ox_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

ox_obj_t digitalinout_get_drive_mode(ox_obj_t self_in) {
    return digitalio_drive_mode_obj(common_hal_digitalio_digitalinout_get_drive_mode(output_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_drive_mode_obj, digitalinout_get_drive_mode);

ox_obj_t digitalinout_set_drive_mode(ox_obj_t self_in, ox_obj_t value) {
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(output_self(self_in), drive_mode_from_obj(value)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_drive_mode_obj, digitalinout_set_drive_mode);

ox_obj_t digitalinout_get_pull(ox_obj_t self_in) {
    return digitalio_pull_obj(common_hal_digitalio_digitalinout_get_pull(input_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_pull_obj, digitalinout_get_pull);

ox_obj_t digitalinout_set_pull(ox_obj_t self_in, ox_obj_t value) {
    digitalio_digitalinout_obj_t *self = input_self(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, digitalio_pull_from_obj(value)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_pull_obj, digitalinout_set_pull);

TV_PROPERTY_GETSET(digitalinout_direction, &digitalinout_get_direction_obj, &digitalinout_set_direction_obj);
TV_PROPERTY_GETSET(digitalinout_value, &digitalinout_get_value_obj, &digitalinout_set_value_obj);
TV_PROPERTY_GETSET(digitalinout_drive_mode, &digitalinout_get_drive_mode_obj, &digitalinout_set_drive_mode_obj);
TV_PROPERTY_GETSET(digitalinout_pull, &digitalinout_get_pull_obj, &digitalinout_set_pull_obj);

const ox_rom_map_elem_t digitalinout_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&digitalinout_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&digitalinout_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&digitalinout_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_switch_to_output), OX_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {OX_ROM_QSTR(OX_QSTR_switch_to_input), OX_ROM_PTR(&digitalinout_switch_to_input_obj)},
    {OX_ROM_QSTR(OX_QSTR_direction), OX_ROM_PTR(&digitalinout_direction)},
    {OX_ROM_QSTR(OX_QSTR_value), OX_ROM_PTR(&digitalinout_value)},
    {OX_ROM_QSTR(OX_QSTR_drive_mode), OX_ROM_PTR(&digitalinout_drive_mode)},
    {OX_ROM_QSTR(OX_QSTR_pull), OX_ROM_PTR(&digitalinout_pull)},
};
OX_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, OX_QSTR_DigitalInOut, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(digitalinout_make_new), ox_slot_locals_dict(&digitalinout_locals_dict));

ox_obj_t digitalinout_protocol_from_pin(ox_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin) {
    *owns_pin = false;
    if (allow_none && obj == ox_const_none) {
        return ox_const_none;
    }
    if (!ox_obj_is_type(obj, &mcu_pin_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object does not support '%q'"),
                                static_cast<qstr>(ox_obj_get_type(obj)->name),
                                static_cast<qstr>(OX_QSTR_DigitalInOut));
    }
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        self = static_cast<digitalio_digitalinout_obj_t *>(port_malloc(sizeof *self, false));
        if (self == nullptr) {
            m_malloc_fail(sizeof *self);
        }
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = ox_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    }
    *owns_pin = true;
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        if (use_port_allocation) {
            port_free(self);
        }
        *owns_pin = false;
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q init failed"), arg_name);
    }
    return OX_OBJ_FROM_PTR(self);
}

void digitalinout_deinit(ox_obj_t self) {
    common_hal_digitalio_digitalinout_deinit(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self));
}

void digitalinout_switch_to_output(ox_obj_t self, bool value, digitalio_drive_mode_t drive_mode) {
    (void)common_hal_digitalio_digitalinout_switch_to_output(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self),
                                                             value, drive_mode);
}

void digitalinout_set_value(ox_obj_t self, bool value) {
    common_hal_digitalio_digitalinout_set_value(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self), value);
}
