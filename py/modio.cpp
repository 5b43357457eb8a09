// The io module: open and the in-memory streams StringIO and BytesIO.
#include "py/builtin.h"
#include "py/objmodule.h"
#include "py/objstringio.h"

namespace {

const ox_rom_map_elem_t io_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_io)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&ox_builtin_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_StringIO), OX_ROM_PTR(&ox_type_stringio)},
    {OX_ROM_QSTR(OX_QSTR_BytesIO), OX_ROM_PTR(&ox_type_bytesio)},
};
OX_DEFINE_CONST_DICT(io_globals, io_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_io, io_globals);
