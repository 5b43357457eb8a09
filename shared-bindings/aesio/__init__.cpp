// The aesio module: AES, the three mode numbers, block_size and key_size.
#include "shared-bindings/aesio/__init__.h"

#include "py/builtin.h"
#include "py/objtuple.h"
#include "shared-module/aesio/aes.h"

namespace {

// Assembles the module from constant tables: the globals dictionary wraps the name table and the
// module object wraps that dictionary, with no setup function here. The mode numbers come from the
// same enumerators that the AES constructor checks, so scripts and C++ cannot disagree on them.
const ox_rom_obj_tuple_t<3> aesio_key_size_obj = {
    {&ox_type_tuple}, 3, {OX_ROM_INT(16), OX_ROM_INT(24), OX_ROM_INT(32)}};

const ox_rom_map_elem_t aesio_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_aesio)},
    {OX_ROM_QSTR(OX_QSTR_AES), OX_ROM_PTR(&aesio_aes_type)},
    {OX_ROM_QSTR(OX_QSTR_MODE_ECB), OX_ROM_INT(AES_MODE_ECB)},
    {OX_ROM_QSTR(OX_QSTR_MODE_CBC), OX_ROM_INT(AES_MODE_CBC)},
    {OX_ROM_QSTR(OX_QSTR_MODE_CTR), OX_ROM_INT(AES_MODE_CTR)},
    {OX_ROM_QSTR(OX_QSTR_block_size), OX_ROM_INT(16)},
    {OX_ROM_QSTR(OX_QSTR_key_size), OX_ROM_PTR(&aesio_key_size_obj)},
};
OX_DEFINE_CONST_DICT(aesio_globals, aesio_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_aesio, aesio_globals);
