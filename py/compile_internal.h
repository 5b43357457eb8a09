// The compiler's state and the helpers its files share (compile.cpp: the
// passes, node dispatch, names and errors; compile_def.cpp: functions,
// classes and parameters; compile_stmt.cpp: statements; compile_expr.cpp:
// expressions; compile_comp.cpp: comprehensions).
//
// Invariant: every pass of a scope walks the tree the same way and makes
// the same emitter calls, so label numbers, child indices and stack depths
// agree between passes; only the scope pass changes name records and
// creates scopes (stored in the "blank" child of their defining node, where
// later passes find them). After a compile error has been recorded the
// handlers may stop early: no later pass of the unit runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/emit.h"
#include "py/error_text.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/scope.h"

// break_label / continue_label when no loop is open.
inline constexpr uint16_t COMP_NO_LABEL = 0xFFFF;
// Labels must stay below the break-from-for flag.
inline constexpr unsigned COMP_MAX_LABELS = OX_EMIT_LABEL_MASK;

struct compiler_t {
    uint8_t is_repl;
    uint8_t pass;       // pass_kind_t
    uint8_t have_star;  // a star parameter has been seen in the list being processed

    ox_obj_t compile_error;     // null until the first error
    size_t compile_error_line;  // 0 until known

    unsigned next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;

    uint16_t break_label;     // may carry OX_EMIT_BREAK_FROM_FOR
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    uint16_t async_for_depth;  // open async for loops in the scope being compiled

    scope_t *scope_head;
    scope_t *scope_cur;

    emit_t *emit;
    ox_emit_common_t emit_common;
};

typedef void (*compile_function_t)(compiler_t *comp, ox_parse_node_struct_t *pns);
typedef void (*compile_apply_t)(compiler_t *comp, ox_parse_node_t pn);

// Assignment contexts of c_assign.
enum assign_kind_t : uint8_t {
    ASSIGN_STORE,
    ASSIGN_AUG_LOAD,   // load the target, keeping what the store needs on the stack
    ASSIGN_AUG_STORE,  // store back after an augmented operation
};

// compile.cpp
void compile_syntax_error(compiler_t *comp, ox_parse_node_t pn, ox_rom_error_text_t msg);
void compile_error_set_line(compiler_t *comp, ox_parse_node_t pn);
unsigned comp_next_label(compiler_t *comp);
void compile_node(compiler_t *comp, ox_parse_node_t pn);
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
// Calls f on pn, or on each child when pn is a node of rule pn_list_kind.
void apply_to_single_or_list(compiler_t *comp, ox_parse_node_t pn, unsigned pn_list_kind, compile_apply_t f);
// Adds a scope after all existing ones; its parent is the scope being compiled.
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ox_parse_node_t pn, qstr name,
                            uint16_t emit_options);
// A scope created in the scope pass and kept in child `index` of pns.
inline scope_t *compile_scope_of(ox_parse_node_struct_t *pns, size_t index) {
    return reinterpret_cast<scope_t *>(pns->nodes[index]);
}
// Name decisions of the scope pass: a load records an implicit global if
// the name is new; a store or delete makes an implicit global assigned (in
// module and class scopes) or local (in function-like scopes).
void ox_emit_common_get_id_for_load(scope_t *scope, qstr qst);
id_info_t *ox_emit_common_get_id_for_modification(scope_t *scope, qstr qst);
// A 16-bit count that must not wrap: records "too many args" when it would.
bool compile_count_up(compiler_t *comp, ox_parse_node_t pn, uint16_t *count);
// The handlers of rules 0 .. const_object, for compile_node.
extern const compile_function_t compile_function[OX_RULE_const_object + 1];

// compile_def.cpp
void compile_funcdef(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_decorated(compiler_t *comp, ox_parse_node_struct_t *pns);
// Declares the parameters of the scope being compiled (scope pass).
void compile_scope_func_param(compiler_t *comp, ox_parse_node_t pn);
void compile_scope_lambda_param(compiler_t *comp, ox_parse_node_t pn);
// Leaves the function object of this_scope on the stack, closing over the
// cells it needs; the default counts select the DEFARGS forms.
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, unsigned n_pos_defaults,
                              unsigned n_kw_defaults);
// The function object of a `def` (scope created in the scope pass); answers its name.
qstr compile_funcdef_helper(compiler_t *comp, ox_parse_node_struct_t *pns, uint16_t emit_options);

// compile_stmt.cpp
void compile_expr_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_del_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_pass_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_break_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_continue_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_return_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_yield_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_raise_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_global_nonlocal_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_assert_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_if_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_while_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_for_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_try_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_with_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_async_stmt(compiler_t *comp, ox_parse_node_struct_t *pns);
void c_assign(compiler_t *comp, ox_parse_node_t pn, assign_kind_t kind);
void compile_increase_except_level(compiler_t *comp, unsigned label, int kind);
void compile_decrease_except_level(compiler_t *comp);
// Binds `qst` in the scope being compiled as global (module level) or as
// nonlocal; records the syntax errors of a conflicting earlier use.
void compile_declare_global_or_nonlocal(compiler_t *comp, ox_parse_node_t pn, id_info_t *id_info,
                                        bool is_global);

// compile_expr.cpp
void c_if_cond(compiler_t *comp, ox_parse_node_t pn, bool jump_if, unsigned label);
void compile_yield_from(compiler_t *comp);
// Awaits obj.method() for the object on top of the stack.
void compile_await_object_method(compiler_t *comp, qstr method);
// Arguments of a call (pn_arglist may be null) then the call itself, with
// n_extra positional arguments already on the stack.
void compile_trailer_paren_helper(compiler_t *comp, ox_parse_node_t pn_arglist, bool is_method_call,
                                  unsigned n_extra);
void compile_namedexpr_test(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_test_if_expr(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_or_and_test(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_not_test_2(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_comparison(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_star_expr(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_binary_op(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_term_like(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_factor_2(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_power(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_expr_await(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_expr_normal(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_paren(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_bracket(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_atom_brace(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_trailer_paren(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_trailer_bracket(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_trailer_period(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_subscript(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_dictorsetmaker_item(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_yield_expr(compiler_t *comp, ox_parse_node_struct_t *pns);
void compile_const_object(compiler_t *comp, ox_parse_node_struct_t *pns);
// Items of a list, tuple or set display (or of a tuple target list), then the build.
void compile_generic_tuple(compiler_t *comp, ox_parse_node_struct_t *pns);

// compile_comp.cpp
// Calls the comprehension function of pns (element, then comp_for) with an
// iterator over the first iterable; creates the scope in the scope pass.
void compile_comprehension(compiler_t *comp, ox_parse_node_struct_t *pns, scope_kind_t kind);
// The body of a comprehension scope.
void compile_scope_comprehension(compiler_t *comp, scope_t *scope);
