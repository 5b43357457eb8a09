// The bytecode emitter: the compiler calls one function per operation, the
// emitter turns the calls into function data over several passes.
//
// Invariant: for one scope the compiler makes the same sequence of calls in
// the stack-size, code-size and emit passes (and in every repeated emit
// pass), between ox_emit_bc_start_pass and ox_emit_bc_end_pass. The
// stack-size pass only measures (every jump at its long form) and records
// the scope's maximal stack depth; the code-size pass allocates the function
// data; emit passes write it, and are repeated while ox_emit_bc_end_pass
// answers false (jumps shrink as labels move closer; no size ever grows).
// A scope pass run through the emitter writes, counts and registers
// nothing (only `yield` marks the scope as a generator), and may come
// before emit_bc_set_max_num_labels.
// Labels are numbers below the count given to emit_bc_set_max_num_labels;
// OX_EMIT_BREAK_FROM_FOR may be ORed into a label passed to unwind_jump (and
// is ignored elsewhere). The tracked stack depth must never go below 0 and
// must be 0 at the end of a pass: a compiler that breaks this contract trips
// an assert.
//
// The shared tables (ox_emit_common_t) give every interned string and
// constant of a compilation its index in the module context; they live in
// py/emitcommon.cpp, the emitter in py/emitbc.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/scope.h"

enum pass_kind_t : uint8_t {
    OX_PASS_SCOPE = 1,
    OX_PASS_STACK_SIZE = 2,
    OX_PASS_CODE_SIZE = 3,
    OX_PASS_EMIT = 4,
};

// ---------------------------------------------------------------------------
// Shared tables of one compilation.

struct ox_emit_common_t {
    pass_kind_t pass;
    uint16_t ct_cur_child;       // children created so far in the current scope
    ox_raw_code_t **children;    // the current scope's children, from the code-size pass on
    ox_map_t qstr_map;           // interned-string object -> small-int index
    ox_obj_t const_obj_list;     // list of constants; position = index
};

// Empty tables with source_file at interned-string index 0.
void ox_emit_common_init(ox_emit_common_t *emit_common, qstr source_file);
// The index of qst in the module's qstr_table, giving it the next index on
// first use.
size_t ox_emit_common_use_qstr(ox_emit_common_t *emit_common, qstr qst);
// The index of a strictly equal constant in the module's obj_table,
// appending obj when there is none. Strictly equal: the same object, or the
// same type and an equal value, tuples element by element under the same
// rule, and 0.0 differs from -0.0 (also inside complex numbers).
size_t ox_emit_common_use_const_obj(ox_emit_common_t *emit_common, ox_obj_t obj);
// Allocates and fills the context's qstr_table and obj_table from the tables.
void ox_emit_common_fill_module_context(ox_emit_common_t *emit_common, ox_module_context_t *context);

// ---------------------------------------------------------------------------
// Operation kinds.

// A label passed to unwind_jump that leaves a `for` loop: its iterator's four
// stack slots must be dropped.
inline constexpr ox_uint_t OX_EMIT_BREAK_FROM_FOR = 0x8000;
inline constexpr ox_uint_t OX_EMIT_LABEL_MASK = 0x7FFF;

// load_local / store_local / delete_local
inline constexpr int OX_EMIT_IDOP_LOCAL_FAST = 0;
inline constexpr int OX_EMIT_IDOP_LOCAL_DEREF = 1;
// load_global / store_global / delete_global
inline constexpr int OX_EMIT_IDOP_GLOBAL_NAME = 0;
inline constexpr int OX_EMIT_IDOP_GLOBAL_GLOBAL = 1;

// attr / subscr
inline constexpr int OX_EMIT_ATTR_LOAD = 0;
inline constexpr int OX_EMIT_ATTR_STORE = 1;
inline constexpr int OX_EMIT_ATTR_DELETE = 2;

// setup_block
inline constexpr int OX_EMIT_SETUP_BLOCK_WITH = 0;
inline constexpr int OX_EMIT_SETUP_BLOCK_EXCEPT = 1;
inline constexpr int OX_EMIT_SETUP_BLOCK_FINALLY = 2;

// build
inline constexpr int OX_EMIT_BUILD_TUPLE = 0;
inline constexpr int OX_EMIT_BUILD_LIST = 1;
inline constexpr int OX_EMIT_BUILD_MAP = 2;
inline constexpr int OX_EMIT_BUILD_SET = 3;
inline constexpr int OX_EMIT_BUILD_SLICE = 4;

// import
inline constexpr int OX_EMIT_IMPORT_NAME = 0;
inline constexpr int OX_EMIT_IMPORT_FROM = 1;
inline constexpr int OX_EMIT_IMPORT_STAR = 2;

// yield
inline constexpr int OX_EMIT_YIELD_VALUE = 0;
inline constexpr int OX_EMIT_YIELD_FROM = 1;

// ---------------------------------------------------------------------------
// Life cycle.

struct emit_t;

// One emitter serves every scope of a compilation.
emit_t *emit_bc_new(ox_emit_common_t *emit_common);
// Room for labels 0 .. n-1 (n at most OX_EMIT_LABEL_MASK + 1).
void emit_bc_set_max_num_labels(emit_t *emit, size_t n);
void emit_bc_free(emit_t *emit);

void ox_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// False when the emit pass must run again. At the end of the final emit pass
// the scope's raw code is filled; RuntimeError "bytecode overflow" when a
// jump needs more than 15 bits.
bool ox_emit_bc_end_pass(emit_t *emit);

// ---------------------------------------------------------------------------
// Operations. Each writes its opcodes and follows their stack effect.

void ox_emit_bc_set_source_line(emit_t *emit, size_t line);

// Constants.
void ox_emit_bc_load_const_tok(emit_t *emit, ox_token_kind_t tok);  // False, None, True, Ellipsis
void ox_emit_bc_load_const_small_int(emit_t *emit, ox_int_t value);
void ox_emit_bc_load_const_str(emit_t *emit, qstr qst);
void ox_emit_bc_load_const_obj(emit_t *emit, ox_obj_t obj);
void ox_emit_bc_load_null(emit_t *emit);

// Names.
void ox_emit_bc_load_local(emit_t *emit, qstr qst, ox_uint_t local_num, int kind);
void ox_emit_bc_store_local(emit_t *emit, qstr qst, ox_uint_t local_num, int kind);
void ox_emit_bc_delete_local(emit_t *emit, qstr qst, ox_uint_t local_num, int kind);
void ox_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

// The local and global form of one name operation, for the compiler's
// dispatch on a name's kind.
struct ox_emit_method_table_id_ops_t {
    void (*local)(emit_t *emit, qstr qst, ox_uint_t local_num, int kind);
    void (*global)(emit_t *emit, qstr qst, int kind);
};
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_load_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_store_id_ops;
extern const ox_emit_method_table_id_ops_t ox_emit_bc_method_table_delete_id_ops;

// Attributes and items.
void ox_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void ox_emit_bc_subscr(emit_t *emit, int kind);
void ox_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void ox_emit_bc_load_build_class(emit_t *emit);

// Stack.
void ox_emit_bc_dup_top(emit_t *emit);
void ox_emit_bc_dup_top_two(emit_t *emit);
void ox_emit_bc_pop_top(emit_t *emit);
void ox_emit_bc_rot_two(emit_t *emit);
void ox_emit_bc_rot_three(emit_t *emit);
void ox_emit_bc_adjust_stack_size(emit_t *emit, int delta);  // bookkeeping only

// Control.
void ox_emit_bc_label_assign(emit_t *emit, ox_uint_t l);
void ox_emit_bc_jump(emit_t *emit, ox_uint_t l);
void ox_emit_bc_pop_jump_if(emit_t *emit, bool cond, ox_uint_t l);
void ox_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, ox_uint_t l);
// Leaves `except_depth` exception blocks (and a `for` loop when l carries
// OX_EMIT_BREAK_FROM_FOR) and jumps to l.
void ox_emit_bc_unwind_jump(emit_t *emit, ox_uint_t l, ox_uint_t except_depth);
void ox_emit_bc_setup_block(emit_t *emit, ox_uint_t l, int kind);
void ox_emit_bc_with_cleanup(emit_t *emit, ox_uint_t l);
void ox_emit_bc_end_finally(emit_t *emit);
void ox_emit_bc_get_iter(emit_t *emit, bool use_stack);
void ox_emit_bc_for_iter(emit_t *emit, ox_uint_t l);
void ox_emit_bc_for_iter_end(emit_t *emit);
void ox_emit_bc_pop_except_jump(emit_t *emit, ox_uint_t l);
void ox_emit_bc_start_except_handler(emit_t *emit);
void ox_emit_bc_end_except_handler(emit_t *emit);
// The end of an `async with` body: marks the normal exit and jumps to
// label_aexit_no_exc; at label_finally_block tests whether an exception is
// propagating and jumps to label_ret_unwind_jump when not.
void ox_emit_bc_async_with_setup_finally(emit_t *emit, ox_uint_t label_aexit_no_exc,
                                         ox_uint_t label_finally_block, ox_uint_t label_ret_unwind_jump);
void ox_emit_bc_return_value(emit_t *emit);
void ox_emit_bc_raise_varargs(emit_t *emit, ox_uint_t n_args);  // 0 re-raise, 1 raise, 2 raise from
void ox_emit_bc_yield(emit_t *emit, int kind);                  // marks the scope as a generator

// Operators. NOT_IN and IS_NOT become IN or IS followed by NOT.
void ox_emit_bc_unary_op(emit_t *emit, ox_unary_op_t op);
void ox_emit_bc_binary_op(emit_t *emit, ox_binary_op_t op);

// Building.
void ox_emit_bc_build(emit_t *emit, ox_uint_t n_args, int kind);
void ox_emit_bc_store_map(emit_t *emit);
// collection_stack_index: depth of the collection below the top of the
// stack for a list or set; for a dict the emitter adds 1 for the value.
void ox_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, ox_uint_t collection_stack_index);
void ox_emit_bc_unpack_sequence(emit_t *emit, ox_uint_t n_args);
void ox_emit_bc_unpack_ex(emit_t *emit, ox_uint_t n_left, ox_uint_t n_right);
void ox_emit_bc_import(emit_t *emit, qstr qst, int kind);

// Functions. scope is the new function's scope: its raw code becomes the
// next child of the scope being emitted.
void ox_emit_bc_make_function(emit_t *emit, scope_t *scope, ox_uint_t n_pos_defaults,
                              ox_uint_t n_kw_defaults);
void ox_emit_bc_make_closure(emit_t *emit, scope_t *scope, ox_uint_t n_closed_over,
                             ox_uint_t n_pos_defaults, ox_uint_t n_kw_defaults);
// star_flags non-zero: a star-argument mask is on top of the stack.
void ox_emit_bc_call_function(emit_t *emit, ox_uint_t n_positional, ox_uint_t n_keyword,
                              ox_uint_t star_flags);
void ox_emit_bc_call_method(emit_t *emit, ox_uint_t n_positional, ox_uint_t n_keyword,
                            ox_uint_t star_flags);
