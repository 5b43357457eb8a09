// The warnings module.
#include "shared-bindings/warnings/__init__.h"

#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Turns the Python calls warn and simplefilter into calls to the common_hal functions, which hold
// the filter and decide whether a warning prints, raises or is dropped. The wrappers check and
// unpack arguments and return None; warn can also end in an exception, raised by its category
// check or by the filter.
ox_obj_t warnings_warn(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_message, ARG_category };
    // Entries follow the enum's order, because vals is indexed by ARG_message and ARG_category.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_message, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_category, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_PTR(&ox_type_Warning)}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all(n_args, pos, kw, 2, allowed, vals);
    ox_obj_t category = vals[ARG_category].u_obj;
    // The type test comes first because the subclass test takes a class: an instance such as
    // Warning("x") stops here with TypeError.
    if (!ox_obj_is_type(category, &ox_type_type) ||
        !ox_obj_is_subclass_fast(category, OX_OBJ_FROM_PTR(&ox_type_Warning))) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be a subclass of %q"), OX_QSTR_category, OX_QSTR_Warning);
    }
    const char *message = ox_obj_str_get_str(vals[ARG_message].u_obj);
    common_hal_warnings_warn(message, OX_OBJ_TO_PTR<const ox_obj_type_t>(category));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

ox_obj_t warnings_simplefilter(ox_obj_t action) {
    common_hal_warnings_simplefilter(ox_obj_str_get_str(action));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

const ox_rom_map_elem_t warnings_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_warnings)},
    {OX_ROM_QSTR(OX_QSTR_warn), OX_ROM_PTR(&warnings_warn_obj)},
    {OX_ROM_QSTR(OX_QSTR_simplefilter), OX_ROM_PTR(&warnings_simplefilter_obj)},
};
OX_DEFINE_CONST_DICT(warnings_globals, warnings_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_warnings, warnings_globals);
