// The jpegio module table.
#include "py/builtin.h"
#include "shared-bindings/jpegio/__init__.h"

namespace {

const ox_rom_map_elem_t jpegio_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_jpegio)},
    {OX_ROM_QSTR(OX_QSTR_JpegDecoder), OX_ROM_PTR(&jpegio_jpegdecoder_type)},
};
OX_DEFINE_CONST_DICT(jpegio_globals, jpegio_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_jpegio, jpegio_globals);
