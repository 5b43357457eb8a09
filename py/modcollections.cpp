// The collections module: deque, namedtuple and OrderedDict.
#include "py/builtin.h"
#include "py/objdeque.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

namespace {

// Maps the names of the collections module to types and a function implemented elsewhere; the
// macros below wrap this table as a dict and a module, so a new member needs only an entry here.
const ox_rom_map_elem_t collections_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_collections)},
    {OX_ROM_QSTR(OX_QSTR_deque), OX_ROM_PTR(&ox_type_deque)},
    {OX_ROM_QSTR(OX_QSTR_namedtuple), OX_ROM_PTR(&ox_collections_namedtuple_obj)},
    {OX_ROM_QSTR(OX_QSTR_OrderedDict), OX_ROM_PTR(&ox_type_ordereddict)},
};
OX_DEFINE_CONST_DICT(collections_globals, collections_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_collections, collections_globals);
