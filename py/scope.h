// Scopes of one compilation and the records of the names they use.
//
// Invariant: a scope's id_info[0 .. id_info_len-1] holds one record per
// distinct name, in order of first use; after the scope pass every record
// has a decided kind (never UNDECIDED) and, once scope_compute_layout has run,
// every LOCAL, CELL and FREE record has a slot number below num_locals that
// no other record of the scope shares. Free variables hold slots 0 .. n-1
// and are counted in num_pos_args (a closure passes its cells as leading
// arguments). The id_info array may move whenever a record is added: never
// keep an id_info_t pointer across scope_find_or_add_id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/qstr.h"

struct ox_raw_code_t;

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

// Kinds from SCOPE_LAMBDA on run as functions: they have fast locals.
inline constexpr bool scope_kind_is_function_like(scope_kind_t kind) { return kind >= SCOPE_LAMBDA; }

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

// id_info_t.flags
inline constexpr uint8_t ID_FLAG_IS_PARAM = 0x01;
inline constexpr uint8_t ID_FLAG_IS_STAR_PARAM = 0x02;
inline constexpr uint8_t ID_FLAG_IS_DBL_STAR_PARAM = 0x04;

// scope_t.scope_flags; only the low five bits reach the bytecode prelude.
inline constexpr uint16_t OX_SCOPE_FLAG_GENERATOR = 0x01;
inline constexpr uint16_t OX_SCOPE_FLAG_VARKEYWORDS = 0x02;
inline constexpr uint16_t OX_SCOPE_FLAG_VARARGS = 0x04;
inline constexpr uint16_t OX_SCOPE_FLAG_DEFKWARGS = 0x08;
inline constexpr uint16_t OX_SCOPE_FLAG_ASYNC = 0x10;
inline constexpr uint16_t OX_SCOPE_FLAG_PRELUDE_MASK = 0x1F;

// scope_t.emit_options: the function was decorated to select the bytecode
// emitter (the only one); inherited by nested scopes.
inline constexpr uint16_t OX_EMIT_OPT_BYTECODE = 1;

struct id_info_t {
    uint8_t kind;       // id_info_kind_t
    uint8_t flags;      // ID_FLAG_*
    uint16_t local_num; // slot of a LOCAL, CELL or FREE name
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;             // the next scope in creation order
    uintptr_t pn;              // parse node of the definition
    ox_raw_code_t *raw_code;   // created with the scope
    uint16_t simple_name;      // qstr
    uint16_t scope_flags;      // OX_SCOPE_FLAG_*
    uint16_t emit_options;     // OX_EMIT_OPT_*
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

// A new scope with an empty name table (room for 4) and a fresh raw code.
// simple_name is the function or class name; for other kinds it is ignored
// and the kind's fixed name ("<module>", "<lambda>", ...) is used.
scope_t *scope_new(scope_kind_t kind, uintptr_t pn, qstr simple_name, uint16_t emit_options);
// Frees the scope and its name table; the raw code survives.
void scope_free(scope_t *scope);

// The record of qst, or null. A class scope may hold a second record of a
// name, of kind FREE, after its own one: a cell that its methods reach
// through the class (class-level names are not visible to them).
id_info_t *scope_find(scope_t *scope, qstr qst);
// The FREE record of qst, or null.
id_info_t *scope_find_free(scope_t *scope, qstr qst);
// The record of qst in the outermost (module) scope, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// The record of qst; a new one with `kind` when there was none. The table
// grows by 6 records when full; MemoryError when it cannot, or when a scope
// would hold more than 65535 names.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind);

// Closes over the implicit global `id` of `scope` if an enclosing function
// scope binds the name: `id` becomes FREE, every scope in between gets a FREE
// record and the binding scope's LOCAL becomes a CELL. A name the nearest
// binder holds as a global kind stays global. The module scope is never
// searched, and a class's own names (global kinds there) are passed over:
// methods never close over class-level names, but do reach the enclosing
// function's variable of the same name (through a second, FREE record).
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// Assigns slots after the scope pass: the star parameter moves behind the
// other ordinary parameters, locals and parameters are numbered in record
// order, then the non-parameter cells, then free variables take slots 0..n-1
// (others move up by n, and n is added to num_pos_args and num_locals). In
// function-like scopes the remaining implicit globals become explicit.
// MemoryError-free; raises nothing.
void scope_compute_layout(scope_t *scope);
