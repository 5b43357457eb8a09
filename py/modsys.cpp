// The sys module.
//
// Its constant globals hold what never changes; argv, path, version and
// maxsize are reached through the module's attribute delegation because
// they live in the interpreter state or are made on demand. Only path may be
// replaced.
#include <cstdint>
#include <initializer_list>

#include "py/builtin.h"
#include "py/objattrtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/ox_hooks.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

// The precompiled-file format version this interpreter loads.
constexpr int OXY_VERSION = 774;

const ox_rom_obj_tuple_t<3> version_info = {{&ox_type_tuple}, 3, {OX_ROM_INT(3), OX_ROM_INT(4), OX_ROM_INT(0)}};
const qstr implementation_fields[] = {OX_QSTR_name, OX_QSTR_version, OX_QSTR__machine, OX_QSTR__oxy};
const ox_rom_obj_attrtuple_t<4> implementation = {
    {&ox_type_attrtuple},
    4,
    {OX_ROM_QSTR(OX_QSTR_tavrix), OX_ROM_PTR(&ox_hook_firmware_version), OX_ROM_PTR(&ox_hook_machine_name),
     OX_ROM_INT(OXY_VERSION)},
    implementation_fields};

// Raises SystemExit instead of stopping anything itself, so it does not return to its caller.
// exit(3) carries 3 as the exception's argument; exit() carries none.
ox_obj_t sys_exit(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_SystemExit));
    }
    nlr_raise(ox_obj_new_exception_args(&ox_type_SystemExit, 1, args));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// "3.4.0; Tavrix <version> on <build date>".
ox_obj_t make_version_text() {
    vstr_t text;
    vstr_init(&text, 32);
    vstr_printf(&text, "3.4.0; Tavrix %s on %s", ox_hook_firmware_version_text(), ox_hook_build_date());
    return ox_obj_new_str_from_vstr(&text);
}

// modules can stand in a constant table because the address of the dictionary is fixed, even
// though its contents change.
const ox_rom_map_elem_t sys_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_sys)},
    {OX_ROM_QSTR(OX_QSTR_version_info), OX_ROM_PTR(&version_info)},
    {OX_ROM_QSTR(OX_QSTR_implementation), OX_ROM_PTR(&implementation)},
    {OX_ROM_QSTR(OX_QSTR_platform), OX_ROM_QSTR(OX_QSTR_Zephyr)},
    {OX_ROM_QSTR(OX_QSTR_byteorder), OX_ROM_QSTR(OX_QSTR_little)},
    {OX_ROM_QSTR(OX_QSTR_exit), OX_ROM_PTR(&sys_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_stdin), OX_ROM_PTR(&ox_sys_stdin_obj)},
    {OX_ROM_QSTR(OX_QSTR_stdout), OX_ROM_PTR(&ox_sys_stdout_obj)},
    {OX_ROM_QSTR(OX_QSTR_stderr), OX_ROM_PTR(&ox_sys_stderr_obj)},
    {OX_ROM_QSTR(OX_QSTR_modules), OX_ROM_PTR(&ox_state_ctx.vm.ox_loaded_modules_dict)},
};
OX_DEFINE_CONST_DICT(sys_globals, sys_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_sys, sys_globals);

// Handles the attributes the constant table cannot hold. On a read dest[0] comes in null, and an
// unknown name leaves it null.
void ox_module_sys_attr(qstr attr, ox_obj_t *dest) {
    static const uint16_t replaceable_keys[] = {OX_QSTR_path};
    // Runs parallel to replaceable_keys: the slot at an index belongs to the key at the same
    // index, so a new replaceable name needs an entry in both.
    ox_obj_t *const replaceable_values[] = {&OX_STATE_VM(sys_path)};
    if (ox_module_generic_attr(attr, dest, replaceable_keys, replaceable_values, OX_ARRAY_SIZE(replaceable_keys))) {
        return;
    }
    if (dest[0] != OX_OBJ_NULL) {
        return;  // every other attribute of sys is read-only
    }
    switch (attr) {
        case OX_QSTR_argv:
            dest[0] = OX_STATE_VM(sys_argv);
            break;
        case OX_QSTR_version:
            // Builds a new string on every read, so two reads of sys.version need not give the
            // same object.
            dest[0] = make_version_text();
            break;
        case OX_QSTR_maxsize:
            dest[0] = ox_obj_new_int(INT32_MAX);
            break;
        default:
            break;
    }
}
