// The rainbowio module: colorwheel.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/rainbowio/__init__.h"

namespace {

// Exposes colorwheel to Python as a module with one function: the argument is read as a float, so
// whole and fractional positions both work, and the colour comes back as an integer object.
ox_obj_t rainbowio_colorwheel(ox_obj_t n) { return ox_obj_new_int(colorwheel(ox_obj_get_float(n))); }
OX_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

const ox_rom_map_elem_t rainbowio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_rainbowio)},
    {OX_ROM_QSTR(OX_QSTR_colorwheel), OX_ROM_PTR(&rainbowio_colorwheel_obj)},
};
OX_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_rainbowio, rainbowio_module_globals);
