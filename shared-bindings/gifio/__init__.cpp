// The gifio module table.
#include "py/builtin.h"
#include "shared-bindings/gifio/__init__.h"

namespace {

// Publishes the GIF writer and the GIF player classes as the gifio module, through a constant
// table wrapped in a module object.
const ox_rom_map_elem_t gifio_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_gifio)},
    {OX_ROM_QSTR(OX_QSTR_GifWriter), OX_ROM_PTR(&gifio_gifwriter_type)},
    {OX_ROM_QSTR(OX_QSTR_OnDiskGif), OX_ROM_PTR(&gifio_ondiskgif_type)},
};
OX_DEFINE_CONST_DICT(gifio_globals, gifio_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_gifio, gifio_globals);
