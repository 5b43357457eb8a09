// The digitalio module: its enumerations and table.
#include "py/map.h"
#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

const tv_enum_obj_t directions[] = {
    TV_ENUM_MEMBER(digitalio_direction_type, DIRECTION_INPUT, OX_QSTR_INPUT),
    TV_ENUM_MEMBER(digitalio_direction_type, DIRECTION_OUTPUT, OX_QSTR_OUTPUT),
};
const ox_rom_map_elem_t direction_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_INPUT), OX_ROM_PTR(&directions[DIRECTION_INPUT])},
    {OX_ROM_QSTR(OX_QSTR_OUTPUT), OX_ROM_PTR(&directions[DIRECTION_OUTPUT])},
};
OX_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);

const tv_enum_obj_t drive_modes[] = {
    TV_ENUM_MEMBER(digitalio_drive_mode_type, DRIVE_MODE_PUSH_PULL, OX_QSTR_PUSH_PULL),
    TV_ENUM_MEMBER(digitalio_drive_mode_type, DRIVE_MODE_OPEN_DRAIN, OX_QSTR_OPEN_DRAIN),
};
const ox_rom_map_elem_t drive_mode_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_PUSH_PULL), OX_ROM_PTR(&drive_modes[DRIVE_MODE_PUSH_PULL])},
    {OX_ROM_QSTR(OX_QSTR_OPEN_DRAIN), OX_ROM_PTR(&drive_modes[DRIVE_MODE_OPEN_DRAIN])},
};
OX_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);

// No pull is None, so the members start at PULL_UP.
const tv_enum_obj_t pulls[] = {
    TV_ENUM_MEMBER(digitalio_pull_type, PULL_UP, OX_QSTR_UP),
    TV_ENUM_MEMBER(digitalio_pull_type, PULL_DOWN, OX_QSTR_DOWN),
};
const ox_rom_map_elem_t pull_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_UP), OX_ROM_PTR(&pulls[0])},
    {OX_ROM_QSTR(OX_QSTR_DOWN), OX_ROM_PTR(&pulls[1])},
};
OX_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);

const ox_rom_map_elem_t digitalio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_digitalio)},
    {OX_ROM_QSTR(OX_QSTR_DigitalInOut), OX_ROM_PTR(&digitalio_digitalinout_type)},
    {OX_ROM_QSTR(OX_QSTR_Direction), OX_ROM_PTR(&digitalio_direction_type)},
    {OX_ROM_QSTR(OX_QSTR_DriveMode), OX_ROM_PTR(&digitalio_drive_mode_type)},
    {OX_ROM_QSTR(OX_QSTR_Pull), OX_ROM_PTR(&digitalio_pull_type)},
};
OX_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, OX_QSTR_Direction, OX_TYPE_FLAG_NONE,
                         ox_slot_print(tv_enum_print<OX_QSTR_digitalio>), ox_slot_locals_dict(&direction_locals_dict));
OX_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, OX_QSTR_DriveMode, OX_TYPE_FLAG_NONE,
                         ox_slot_print(tv_enum_print<OX_QSTR_digitalio>), ox_slot_locals_dict(&drive_mode_locals_dict));
OX_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, OX_QSTR_Pull, OX_TYPE_FLAG_NONE,
                         ox_slot_print(tv_enum_print<OX_QSTR_digitalio>), ox_slot_locals_dict(&pull_locals_dict));

OX_DEFINE_CONST_MODULE(ox_module_digitalio, digitalio_module_globals);

ox_obj_t digitalio_direction_obj(digitalio_direction_t direction) { return OX_OBJ_FROM_PTR(&directions[direction]); }

ox_obj_t digitalio_drive_mode_obj(digitalio_drive_mode_t mode) { return OX_OBJ_FROM_PTR(&drive_modes[mode]); }

ox_obj_t digitalio_pull_obj(digitalio_pull_t pull) {
    return pull == PULL_NONE ? ox_const_none : OX_OBJ_FROM_PTR(&pulls[pull - PULL_UP]);
}

digitalio_pull_t digitalio_pull_from_obj(ox_obj_t obj) {
    if (obj == ox_const_none) {
        return PULL_NONE;
    }
    if (!ox_obj_is_type(obj, &digitalio_pull_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), OX_QSTR_pull,
                                static_cast<qstr>(OX_QSTR_Pull), static_cast<qstr>(OX_QSTR_None),
                                static_cast<qstr>(ox_obj_get_type(obj)->name));
    }
    return digitalio_pull_t(OX_OBJ_TO_PTR<const tv_enum_obj_t>(obj)->value);
}
