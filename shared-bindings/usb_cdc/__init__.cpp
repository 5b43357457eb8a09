// The usb_cdc module. console and data change at USB bring-up, so they are
// answered by the module's __getattr__ from the published objects rather
// than stored in its constant globals.
#include "shared-bindings/usb_cdc/__init__.h"

#include "py/args.h"
#include "py/runtime.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared-module/usb_cdc/__init__.h"

namespace {

// Looks up the two serial channels at the moment Python asks for them, and passes enable and
// disable requests on to the shared module. A name that the constant globals table lacks reaches
// usb_cdc_getattr, which fetches the current channel pointer and turns it into an object through
// channel_obj, so a null pointer reads as None. No channel pointer is kept here between lookups.
ox_obj_t channel_obj(usb_cdc_serial_obj_t *serial) {
    return serial == nullptr ? ox_const_none : OX_OBJ_FROM_PTR(serial);
}

ox_obj_t usb_cdc_getattr(ox_obj_t attr_in) {
    const qstr attr = OX_OBJ_QSTR_VALUE(attr_in);
    if (attr == OX_QSTR_console) {
        return channel_obj(usb_cdc_serial_get_console());
    }
    if (attr == OX_QSTR_data) {
        return channel_obj(usb_cdc_serial_get_data());
    }
    // Both known names have returned by now. The raise does not come back, which is why no value
    // is returned after it.
    ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("'%s' object has no attribute '%q'"), "module", attr);
}
OX_DEFINE_CONST_FUN_OBJ_1(usb_cdc_getattr_obj, usb_cdc_getattr);

// The flags take effect at the next USB bring-up (after boot.py).
ox_obj_t usb_cdc_enable(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const ox_arg_t allowed_args[] = {
        {OX_QSTR_console, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = true}},
        {OX_QSTR_data, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed_args)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed_args), allowed_args, args);
    common_hal_usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

ox_obj_t usb_cdc_disable() {
    common_hal_usb_cdc_disable();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

// console and data have to stay out of this table: a name found here is answered directly and
// never reaches __getattr__.
const ox_rom_map_elem_t usb_cdc_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_usb_cdc)},
    {OX_ROM_QSTR(OX_QSTR_Serial), OX_ROM_PTR(&usb_cdc_serial_type)},
    {OX_ROM_QSTR(OX_QSTR_enable), OX_ROM_PTR(&usb_cdc_enable_obj)},
    {OX_ROM_QSTR(OX_QSTR_disable), OX_ROM_PTR(&usb_cdc_disable_obj)},
    {OX_ROM_QSTR(OX_QSTR___getattr__), OX_ROM_PTR(&usb_cdc_getattr_obj)},
};
OX_DEFINE_CONST_DICT(usb_cdc_globals, usb_cdc_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_usb_cdc, usb_cdc_globals);
