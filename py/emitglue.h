// Raw code (one compiled function) and the module context that its
// bytecode indexes.
//
// Invariant: a raw code is a collected, scanned heap record whose first two
// bytes are 0 (a prelude never starts with two zero bytes, so a proto-fun
// pointer can tell a raw code from bare function data). Once its kind is
// OX_CODE_BYTECODE, fun_data holds fun_data_len bytes of function data in a
// block the collector does not scan (function data holds no object words)
// and children holds n_children raw-code pointers, in the order in which
// the bytecode's MAKE_FUNCTION / MAKE_CLOSURE operands index them (null
// when there are none). Bytecode names strings and constants only through
// the module context's qstr_table and obj_table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "py/qstr.h"

enum ox_raw_code_kind_t : uint8_t {
    OX_CODE_UNUSED = 0,
    OX_CODE_RESERVED = 1,  // created with its scope, not yet filled
    OX_CODE_BYTECODE = 2,
    OX_CODE_NATIVE_PY = 3,  // kinds 3 to 5 exist only as numbers
    OX_CODE_NATIVE_VIPER = 4,
    OX_CODE_NATIVE_ASM = 5,
};

struct ox_raw_code_t {
    uint8_t proto_fun_indicator[2];  // both 0
    uint8_t kind;                    // ox_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    ox_raw_code_t **children;
    // Kept for writing precompiled files and for checks; not part of the
    // function data.
    size_t fun_data_len;
    uint16_t n_children;
};

// What MAKE_FUNCTION hands to the function maker: a raw code, or (for code
// kept in read-only memory) bare function data.
typedef const void *ox_proto_fun_t;
inline bool ox_proto_fun_is_raw_code(ox_proto_fun_t proto_fun) {
    const uint8_t *p = static_cast<const uint8_t *>(proto_fun);
    return p[0] == 0 && p[1] == 0;
}

// The interned strings and constants of one compilation unit (a compiled
// source file or a loaded precompiled file), in one block: qstr_table's
// 16-bit entries rounded up to whole words, then obj_table.
struct ox_module_constants_t {
    uint16_t *qstr_table;  // entry 0 is the source file name
    ox_obj_t *obj_table;
};

// The module a function belongs to: a module object (its globals are the
// dictionary in force when the code was compiled or loaded), then the
// constants its bytecode indexes. A module made by import has room for the
// constants right behind it (OX_MODULE_CONTEXT_EXTRA_BYTES), so the context
// can be the module object itself.
struct ox_module_context_t {
    ox_obj_module_t module;
    ox_module_constants_t constants;
};
static_assert(sizeof(ox_module_context_t) == sizeof(ox_obj_module_t) + OX_MODULE_CONTEXT_EXTRA_BYTES);

// A loaded or compiled module: its context and top-level raw code.
struct ox_compiled_module_t {
    ox_module_context_t *context;
    ox_raw_code_t *rc;
};

// A zeroed raw code of kind OX_CODE_RESERVED.
ox_raw_code_t *ox_emit_glue_new_raw_code();
// Fills rc as bytecode: the function data (fun_data_len bytes, the block
// becomes the raw code's), its children (n_children pointers, null when 0)
// and the scope flags (is_generator from 0x01, is_async from 0x10).
void ox_emit_glue_assign_bytecode(ox_raw_code_t *rc, const uint8_t *fun_data, size_t fun_data_len,
                                  ox_raw_code_t **children, size_t n_children, uint16_t scope_flags);

// Allocates the context's two tables together (raises MemoryError, also
// when the sizes cannot be represented); entries start zeroed.
void ox_module_context_alloc_tables(ox_module_context_t *context, size_t n_qstr, size_t n_obj);

// Function objects from raw codes; defined with the bytecode function
// objects (py/objfun_bc.cpp). def_args, if given, points at two words: the
// positional-defaults tuple or null, the keyword-defaults dict or null.
// Anything but a BYTECODE raw code is an internal error.
ox_obj_t ox_make_function_from_proto_fun(ox_proto_fun_t proto_fun, const ox_module_context_t *context,
                                         const ox_obj_t *def_args);
// Bit 8 of n_closed_over says that args starts with the two default words;
// the low 8 bits count the cells that follow.
ox_obj_t ox_make_closure_from_proto_fun(ox_proto_fun_t proto_fun, const ox_module_context_t *context,
                                        ox_uint_t n_closed_over, const ox_obj_t *args);
