// Module objects: creation and registration, attributes, printing, and the
// tables of built-in modules.
#include "py/objmodule.h"

#include "py/builtin.h"
#include "py/modmath.h"
#include "py/objstr.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

ox_obj_t module_global(const ox_obj_module_t *module, qstr name) {
    ox_map_elem_t *elem = ox_map_lookup(&module->globals->map, OX_OBJ_NEW_QSTR(name), OX_MAP_LOOKUP);
    return elem == nullptr ? OX_OBJ_NULL : elem->value;
}

// A missing name may still come from the module's own __getattr__, and for
// sys from the slots that live outside its constant globals.
void module_load_missing(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_module_t>(self_in);
    if (attr != OX_QSTR___getattr__) {
        ox_obj_t getattr = module_global(self, OX_QSTR___getattr__);
        if (getattr != OX_OBJ_NULL) {
            dest[0] = ox_call_function_1(getattr, OX_OBJ_NEW_QSTR(attr));
            return;
        }
    }
    if (self == &ox_module_sys) {
        ox_module_sys_attr(attr, dest);
    }
}

// What builtins.<attr> reads: a replacement stored through the module
// first, as name lookup sees it.
ox_obj_t builtins_override(qstr attr) {
    if (OX_STATE_VM(builtins_override) == OX_OBJ_NULL) {
        return OX_OBJ_NULL;
    }
    ox_map_t *map = ox_obj_dict_get_map(OX_STATE_VM(builtins_override));
    ox_map_elem_t *elem = ox_map_lookup(map, OX_OBJ_NEW_QSTR(attr), OX_MAP_LOOKUP);
    return elem == nullptr ? OX_OBJ_NULL : elem->value;
}

void module_load(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_module_t>(self_in);
    ox_obj_t value = self == &ox_module_builtins ? builtins_override(attr) : OX_OBJ_NULL;
    if (value == OX_OBJ_NULL) {
        value = module_global(self, attr);
    }
    if (value != OX_OBJ_NULL) {
        dest[0] = value;
    } else if (attr == OX_QSTR___dict__) {
        dest[0] = OX_OBJ_FROM_PTR(self->globals);
    } else {
        module_load_missing(self_in, attr, dest);
    }
}

// Stores (value non-null) or deletes (null) into a dictionary; deleting a
// missing name raises KeyError.
void store_or_delete(ox_obj_dict_t *dict, qstr attr, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        ox_obj_dict_delete(OX_OBJ_FROM_PTR(dict), OX_OBJ_NEW_QSTR(attr));
    } else {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(dict), OX_OBJ_NEW_QSTR(attr), value);
    }
}

// Constant globals take no stores: builtins redirects them to the override
// dictionary, sys lets its outside slots be replaced, every other built-in
// module refuses (dest is left as it was, and the caller raises).
void module_store_fixed(const ox_obj_module_t *self, qstr attr, ox_obj_t *dest) {
    if (self == &ox_module_builtins) {
        store_or_delete(ox_module_builtins_override_dict(), attr, dest[1]);
        dest[0] = OX_OBJ_NULL;
    } else if (self == &ox_module_sys) {
        ox_module_sys_attr(attr, dest);
    }
}

}  // namespace

void module_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_module_t>(self_in);
    if (dest[0] == OX_OBJ_NULL) {
        module_load(self_in, attr, dest);
    } else if (self->globals->map.is_fixed) {
        module_store_fixed(self, attr, dest);
    } else {
        store_or_delete(self->globals, attr, dest[1]);
        dest[0] = OX_OBJ_NULL;
    }
}

void module_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_module_t>(self_in);
    ox_obj_t name = module_global(self, OX_QSTR___name__);
    ox_obj_t file = module_global(self, OX_QSTR___file__);
    const char *name_text = name == OX_OBJ_NULL ? "?" : ox_obj_str_get_str(name);
    if (file != OX_OBJ_NULL && ox_obj_is_str(file)) {
        ox_printf(print, "<module '%s' from '%s'>", name_text, ox_obj_str_get_str(file));
    } else {
        ox_printf(print, "<module '%s'>", name_text);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_module, OX_QSTR_module, OX_TYPE_FLAG_NONE, ox_slot_print(module_print),
                         ox_slot_attr(module_attr));

ox_obj_t ox_obj_new_module(qstr module_name) {
    ox_map_t *modules = &OX_STATE_VM(ox_loaded_modules_dict).map;
    ox_obj_t key = OX_OBJ_NEW_QSTR(module_name);
    ox_map_elem_t *found = ox_map_lookup(modules, key, OX_MAP_LOOKUP);
    if (found != nullptr) {
        return found->value;
    }
    // Registered only once complete, so a failing allocation leaves no
    // half-made entry behind.
    auto *module = ox_obj_malloc_var<ox_obj_module_t>(OX_MODULE_CONTEXT_EXTRA_BYTES, &ox_type_module);
    module->globals = nullptr;
    ox_obj_t globals = ox_obj_new_dict(1);
    module->globals = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals);
    ox_obj_dict_store(globals, OX_OBJ_NEW_QSTR(OX_QSTR___name__), key);
    ox_map_lookup(modules, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_FROM_PTR(module);
    return OX_OBJ_FROM_PTR(module);
}

bool ox_module_generic_attr(qstr attr, ox_obj_t *dest, const uint16_t *keys, ox_obj_t *const *values,
                            size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == OX_OBJ_NULL) {
            dest[0] = *values[i];
        } else if (dest[1] != OX_OBJ_NULL) {
            *values[i] = dest[1];
            dest[0] = OX_OBJ_NULL;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The tables of built-in modules. A module of the firmware is listed in
// exactly one of them; modules of library Parts join with their own lines.

OX_DEFINE_CONST_MODULE(ox_module_math, math_module_globals);

// `__main__` is the namespace of the running program: its globals are the
// interpreter state's dict_main, rebuilt for every run at the same address.
const ox_obj_module_t ox_module___main__ = {{&ox_type_module}, &ox_state_ctx.vm.dict_main};

namespace {

const ox_rom_map_elem_t builtin_module_table[] = {
    {OX_ROM_QSTR(OX_QSTR_aesio), OX_ROM_PTR(&ox_module_aesio)},
    {OX_ROM_QSTR(OX_QSTR_builtins), OX_ROM_PTR(&ox_module_builtins)},
    {OX_ROM_QSTR(OX_QSTR_gc), OX_ROM_PTR(&ox_module_gc)},
    {OX_ROM_QSTR(OX_QSTR_getpass), OX_ROM_PTR(&ox_module_getpass)},
    {OX_ROM_QSTR(OX_QSTR_hashlib), OX_ROM_PTR(&ox_module_hashlib)},
    {OX_ROM_QSTR(OX_QSTR_math), OX_ROM_PTR(&ox_module_math)},
    {OX_ROM_QSTR(OX_QSTR_ostrin), OX_ROM_PTR(&ox_module_ostrin)},
    {OX_ROM_QSTR(OX_QSTR_os), OX_ROM_PTR(&ox_module_os)},
    {OX_ROM_QSTR(OX_QSTR_sdcardio), OX_ROM_PTR(&ox_module_sdcardio)},
    {OX_ROM_QSTR(OX_QSTR_storage), OX_ROM_PTR(&ox_module_storage)},
    {OX_ROM_QSTR(OX_QSTR_usb_cdc), OX_ROM_PTR(&ox_module_usb_cdc)},
    {OX_ROM_QSTR(OX_QSTR_board), OX_ROM_PTR(&ox_module_board)},
    {OX_ROM_QSTR(OX_QSTR_microcontroller), OX_ROM_PTR(&ox_module_microcontroller)},
    {OX_ROM_QSTR(OX_QSTR_digitalio), OX_ROM_PTR(&ox_module_digitalio)},
    {OX_ROM_QSTR(OX_QSTR_nvm), OX_ROM_PTR(&ox_module_nvm)},
    {OX_ROM_QSTR(OX_QSTR_time), OX_ROM_PTR(&ox_module_time)},
    {OX_ROM_QSTR(OX_QSTR_random), OX_ROM_PTR(&ox_module_random)},
    {OX_ROM_QSTR(OX_QSTR_rainbowio), OX_ROM_PTR(&ox_module_rainbowio)},
    {OX_ROM_QSTR(OX_QSTR_busio), OX_ROM_PTR(&ox_module_busio)},
    {OX_ROM_QSTR(OX_QSTR_orvane_bus_device), OX_ROM_PTR(&ox_module_orvane_bus_device)},
    {OX_ROM_QSTR(OX_QSTR_rotaryio), OX_ROM_PTR(&ox_module_rotaryio)},
    {OX_ROM_QSTR(OX_QSTR_zlib), OX_ROM_PTR(&ox_module_zlib)},
    {OX_ROM_QSTR(OX_QSTR_gifio), OX_ROM_PTR(&ox_module_gifio)},
    {OX_ROM_QSTR(OX_QSTR_jpegio), OX_ROM_PTR(&ox_module_jpegio)},
    {OX_ROM_QSTR(OX_QSTR_msgpack), OX_ROM_PTR(&ox_module_msgpack)},
    {OX_ROM_QSTR(OX_QSTR_displayio), OX_ROM_PTR(&ox_module_displayio)},
    {OX_ROM_QSTR(OX_QSTR_busdisplay), OX_ROM_PTR(&ox_module_busdisplay)},
    {OX_ROM_QSTR(OX_QSTR_fourwire), OX_ROM_PTR(&ox_module_fourwire)},
    {OX_ROM_QSTR(OX_QSTR_i2cdisplaybus), OX_ROM_PTR(&ox_module_i2cdisplaybus)},
    {OX_ROM_QSTR(OX_QSTR_struct), OX_ROM_PTR(&ox_module_struct)},
    {OX_ROM_QSTR(OX_QSTR_sys), OX_ROM_PTR(&ox_module_sys)},
    {OX_ROM_QSTR(OX_QSTR_supervisor), OX_ROM_PTR(&ox_module_supervisor)},
    {OX_ROM_QSTR(OX_QSTR_tilepalettemapper), OX_ROM_PTR(&ox_module_tilepalettemapper)},
    {OX_ROM_QSTR(OX_QSTR_traceback), OX_ROM_PTR(&ox_module_traceback)},
    {OX_ROM_QSTR(OX_QSTR_warnings), OX_ROM_PTR(&ox_module_warnings)},
    {OX_ROM_QSTR(OX_QSTR___future__), OX_ROM_PTR(&ox_module___future__)},
    {OX_ROM_QSTR(OX_QSTR___main__), OX_ROM_PTR(&ox_module___main__)},
};

const ox_rom_map_elem_t builtin_extensible_module_table[] = {
    {OX_ROM_QSTR(OX_QSTR_collections), OX_ROM_PTR(&ox_module_collections)},
    {OX_ROM_QSTR(OX_QSTR_array), OX_ROM_PTR(&ox_module_array)},
    {OX_ROM_QSTR(OX_QSTR_errno), OX_ROM_PTR(&ox_module_errno)},
    {OX_ROM_QSTR(OX_QSTR_json), OX_ROM_PTR(&ox_module_json)},
    {OX_ROM_QSTR(OX_QSTR_io), OX_ROM_PTR(&ox_module_io)},
};

}  // namespace

OX_DEFINE_CONST_DICT(ox_builtin_module_dict, builtin_module_table);
OX_DEFINE_CONST_DICT(ox_builtin_extensible_module_dict, builtin_extensible_module_table);

ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible) {
    const ox_obj_dict_t *table = extensible ? &ox_builtin_extensible_module_dict : &ox_builtin_module_dict;
    ox_map_elem_t *elem =
        ox_map_lookup(const_cast<ox_map_t *>(&table->map), OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP);
    if (elem == nullptr) {
        if (!extensible && module_name == OX_QSTR_usys) {
            return OX_OBJ_FROM_PTR(&ox_module_sys);
        }
        return OX_OBJ_NULL;
    }
    // A module with an __init__ hook resets its own state on every import.
    const auto *module = OX_OBJ_TO_PTR<const ox_obj_module_t>(elem->value);
    ox_obj_t init = module_global(module, OX_QSTR___init__);
    if (init != OX_OBJ_NULL) {
        ox_call_function_0(init);
    }
    return elem->value;
}
