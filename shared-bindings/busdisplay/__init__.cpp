// The busdisplay module table.
#include "py/builtin.h"
#include "py/objmodule.h"
#include "shared-module/busdisplay/BusDisplay.h"

namespace {

// Makes the BusDisplay class importable from the busdisplay module; the constant table holds just
// the module's own name and that one class.
const ox_rom_map_elem_t busdisplay_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_busdisplay)},
    {OX_ROM_QSTR(OX_QSTR_BusDisplay), OX_ROM_PTR(&busdisplay_busdisplay_type)},
};
OX_DEFINE_CONST_DICT(busdisplay_globals, busdisplay_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_busdisplay, busdisplay_globals);
