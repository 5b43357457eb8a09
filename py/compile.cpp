// The compiler's driver: the passes over all scopes, node dispatch, name
// operations and error recording.

#include "py/compile.h"

#include "py/compile_internal.h"
#include "py/emitglue.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/ox_state.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Errors.

void compile_error_set_line(compiler_t *comp, ox_parse_node_t pn) {
    if (comp->compile_error_line == 0 && ox_parse_node_is_struct(pn)) {
        comp->compile_error_line = ox_parse_node_struct(pn)->source_line;
    }
}

void compile_syntax_error(compiler_t *comp, ox_parse_node_t pn, ox_rom_error_text_t msg) {
    if (comp->compile_error != OX_OBJ_NULL) {
        return;  // only the first error counts
    }
    comp->compile_error = ox_obj_new_exception_msg(&ox_type_SyntaxError, msg);
    compile_error_set_line(comp, pn);
}

bool compile_count_up(compiler_t *comp, ox_parse_node_t pn, uint16_t *count) {
    if (*count == UINT16_MAX) {
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("too many args"));
        return false;
    }
    *count = static_cast<uint16_t>(*count + 1);
    return true;
}

unsigned comp_next_label(compiler_t *comp) {
    if (comp->next_label >= COMP_MAX_LABELS) {
        // The label table and the break flag leave 15 bits for labels.
        ox_raise_RuntimeError(OX_ERROR_TEXT("bytecode overflow"));
    }
    return comp->next_label++;
}

// ---------------------------------------------------------------------------
// Names.

void ox_emit_common_get_id_for_load(scope_t *scope, qstr qst) {
    scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
}

id_info_t *ox_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        // Assigned names of module and class scopes stay in their dictionary
        // and are never closed over.
        id->kind = scope_kind_is_function_like(scope->kind) ? ID_INFO_KIND_LOCAL
                                                            : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

// Emits one name operation by the kind the scope pass decided.
static void compile_id_op(compiler_t *comp, const ox_emit_method_table_id_ops_t *ops, qstr qst) {
    const id_info_t *id = scope_find(comp->scope_cur, qst);
    if (id == nullptr) {
        // Every name was recorded in the scope pass; a missing one means the
        // passes diverged.
        compile_syntax_error(comp, OX_PARSE_NODE_NULL, OX_ERROR_TEXT("invalid syntax"));
        return;
    }
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
            ops->global(comp->emit, qst, OX_EMIT_IDOP_GLOBAL_NAME);
            break;
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            ops->global(comp->emit, qst, OX_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            ops->local(comp->emit, qst, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
            break;
        default:  // cell or free
            ops->local(comp->emit, qst, id->local_num, OX_EMIT_IDOP_LOCAL_DEREF);
            break;
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        ox_emit_common_get_id_for_load(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_load_id_ops, qst);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        ox_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_store_id_ops, qst);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == OX_PASS_SCOPE) {
        ox_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, &ox_emit_bc_method_table_delete_id_ops, qst);
    }
}

// ---------------------------------------------------------------------------
// Scopes.

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ox_parse_node_t pn, qstr name,
                            uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, name, emit_options);
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        scope_t *last = comp->scope_head;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = scope;
    }
    return scope;
}

void apply_to_single_or_list(compiler_t *comp, ox_parse_node_t pn, unsigned pn_list_kind, compile_apply_t f) {
    if (ox_parse_node_is_struct_kind(pn, pn_list_kind)) {
        ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
        size_t n = ox_parse_node_struct_num_nodes(pns);
        for (size_t i = 0; i < n; i++) {
            f(comp, pns->nodes[i]);
        }
    } else if (!ox_parse_node_is_null(pn)) {
        f(comp, pn);
    }
}

// ---------------------------------------------------------------------------
// Node dispatch.

static void compile_generic_all_nodes(compiler_t *comp, ox_parse_node_struct_t *pns) {
    size_t n = ox_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (comp->compile_error != OX_OBJ_NULL) {
            // A leaf has no line of its own: take the statement's.
            compile_error_set_line(comp, pns->nodes[i]);
            return;
        }
    }
}

static void compile_leaf(compiler_t *comp, ox_parse_node_t pn) {
    uintptr_t arg = ox_parse_node_leaf_arg(pn);
    switch (ox_parse_node_leaf_kind(pn)) {
        case OX_PARSE_NODE_ID:
            compile_load_id(comp, arg);
            break;
        case OX_PARSE_NODE_STRING:
            ox_emit_bc_load_const_str(comp->emit, arg);
            break;
        default:
            // A NEWLINE token stands for a blank line at the prompt or in a file.
            if (arg != OX_TOKEN_NEWLINE) {
                ox_emit_bc_load_const_tok(comp->emit, static_cast<ox_token_kind_t>(arg));
            }
            break;
    }
}

void compile_node(compiler_t *comp, ox_parse_node_t pn) {
    // Deeply nested source recurses here; fail with an exception before
    // the machine stack runs out.
    ox_cstack_check();
    if (ox_parse_node_is_null(pn)) {
        return;
    }
    if (ox_parse_node_is_small_int(pn)) {
        ox_emit_bc_load_const_small_int(comp->emit, ox_parse_node_leaf_small_int(pn));
        return;
    }
    if (ox_parse_node_is_leaf(pn)) {
        compile_leaf(comp, pn);
        return;
    }
    ox_parse_node_struct_t *pns = ox_parse_node_struct(pn);
    ox_emit_bc_set_source_line(comp->emit, pns->source_line);
    unsigned kind = ox_parse_node_struct_kind(pns);
    if (kind > OX_RULE_const_object) {
        // Later rules are read by their parents' handlers only.
        compile_syntax_error(comp, pn, OX_ERROR_TEXT("invalid syntax"));
        return;
    }
    compile_function[kind](comp, pns);
}

static void compile_global_stmt_or_nonlocal(compiler_t *comp, ox_parse_node_struct_t *pns) {
    compile_global_nonlocal_stmt(comp, pns);
}

const compile_function_t compile_function[OX_RULE_const_object + 1] = {
    compile_generic_all_nodes,        // file_input
    compile_generic_all_nodes,        // file_input_2
    compile_decorated,                // decorated
    compile_funcdef,                  // funcdef
    compile_generic_all_nodes,        // simple_stmt_2
    compile_expr_stmt,                // expr_stmt
    compile_generic_tuple,            // testlist_star_expr
    compile_del_stmt,                 // del_stmt
    compile_pass_stmt,                // pass_stmt
    compile_break_stmt,               // break_stmt
    compile_continue_stmt,            // continue_stmt
    compile_return_stmt,              // return_stmt
    compile_yield_stmt,               // yield_stmt
    compile_raise_stmt,               // raise_stmt
    compile_import_name,              // import_name
    compile_import_from,              // import_from
    compile_global_stmt_or_nonlocal,  // global_stmt
    compile_global_stmt_or_nonlocal,  // nonlocal_stmt
    compile_assert_stmt,              // assert_stmt
    compile_async_stmt,               // async_stmt
    compile_if_stmt,                  // if_stmt
    compile_while_stmt,               // while_stmt
    compile_for_stmt,                 // for_stmt
    compile_try_stmt,                 // try_stmt
    compile_with_stmt,                // with_stmt
    compile_generic_all_nodes,        // suite_block_stmts
    compile_namedexpr_test,           // namedexpr_test
    compile_test_if_expr,             // test_if_expr
    compile_lambdef,                  // lambdef
    compile_lambdef,                  // lambdef_nocond
    compile_or_and_test,              // or_test
    compile_or_and_test,              // and_test
    compile_not_test_2,               // not_test_2
    compile_comparison,               // comparison
    compile_star_expr,                // star_expr
    compile_binary_op,                // expr
    compile_binary_op,                // xor_expr
    compile_binary_op,                // and_expr
    compile_term_like,                // shift_expr
    compile_term_like,                // arith_expr
    compile_term_like,                // term
    compile_factor_2,                 // factor_2
    compile_power,                    // power
    compile_atom_expr_await,          // atom_expr_await
    compile_atom_expr_normal,         // atom_expr_normal
    compile_atom_paren,               // atom_paren
    compile_atom_bracket,             // atom_bracket
    compile_atom_brace,               // atom_brace
    compile_trailer_paren,            // trailer_paren
    compile_trailer_bracket,          // trailer_bracket
    compile_trailer_period,           // trailer_period
    compile_generic_tuple,            // subscriptlist
    compile_subscript,                // subscript_2
    compile_subscript,                // subscript_3
    compile_generic_tuple,            // testlist
    compile_dictorsetmaker_item,      // dictorsetmaker_item
    compile_classdef,                 // classdef
    compile_yield_expr,               // yield_expr
    compile_const_object,             // const_object
};
static_assert(OX_RULE_file_input == 0 && OX_RULE_suite_block_stmts == 25 && OX_RULE_lambdef_nocond == 29);
static_assert(OX_RULE_trailer_period == 50 && OX_RULE_dictorsetmaker_item == 55 && OX_RULE_yield_expr == 57);

// ---------------------------------------------------------------------------
// Scope bodies.

static void compile_scope_module(compiler_t *comp, scope_t *scope) {
    if (ox_parse_node_is_struct_kind(scope->pn, OX_RULE_eval_input)) {
        compile_node(comp, ox_parse_node_struct(scope->pn)->nodes[0]);
        ox_emit_bc_return_value(comp->emit);
        return;
    }
    compile_node(comp, scope->pn);
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_return_value(comp->emit);
}

// funcdef: NAME, parameters, return annotation, body, scope.
static void compile_scope_function(compiler_t *comp, scope_t *scope) {
    ox_parse_node_struct_t *pns = ox_parse_node_struct(scope->pn);
    if (comp->pass == OX_PASS_SCOPE) {
        comp->have_star = false;
        apply_to_single_or_list(comp, pns->nodes[1], OX_RULE_typedargslist, compile_scope_func_param);
    }
    compile_node(comp, pns->nodes[3]);
    // After a final return this is dead code, which the emitter drops.
    ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    ox_emit_bc_return_value(comp->emit);
}

// lambdef: parameters, body, scope.
static void compile_scope_lambda(compiler_t *comp, scope_t *scope) {
    ox_parse_node_struct_t *pns = ox_parse_node_struct(scope->pn);
    ox_emit_bc_set_source_line(comp->emit, pns->source_line);
    if (comp->pass == OX_PASS_SCOPE) {
        comp->have_star = false;
        apply_to_single_or_list(comp, pns->nodes[0], OX_RULE_varargslist, compile_scope_lambda_param);
    }
    compile_node(comp, pns->nodes[1]);
    // A lambda that yields returns None, not its expression.
    if (scope->scope_flags & OX_SCOPE_FLAG_GENERATOR) {
        ox_emit_bc_pop_top(comp->emit);
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    }
    ox_emit_bc_return_value(comp->emit);
}

// classdef: NAME, bases, body, scope.
static void compile_scope_class(compiler_t *comp, scope_t *scope) {
    ox_parse_node_struct_t *pns = ox_parse_node_struct(scope->pn);
    if (comp->pass == OX_PASS_SCOPE) {
        scope_find_or_add_id(scope, OX_QSTR___class__, ID_INFO_KIND_LOCAL);
    }
    compile_load_id(comp, OX_QSTR___name__);
    compile_store_id(comp, OX_QSTR___module__);
    ox_emit_bc_load_const_str(comp->emit, ox_parse_node_leaf_arg(pns->nodes[0]));
    compile_store_id(comp, OX_QSTR___qualname__);
    compile_node(comp, pns->nodes[2]);
    // The body returns the __class__ cell when a method (through super())
    // made it one, so that the class builder can fill it.
    const id_info_t *id = scope_find(scope, OX_QSTR___class__);
    if (id->kind == ID_INFO_KIND_LOCAL) {
        ox_emit_bc_load_const_tok(comp->emit, OX_TOKEN_KW_NONE);
    } else {
        ox_emit_bc_load_local(comp->emit, OX_QSTR___class__, id->local_num, OX_EMIT_IDOP_LOCAL_FAST);
    }
    ox_emit_bc_return_value(comp->emit);
}

// One pass over one scope; answers false when the emit pass must run again.
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    ox_emit_bc_start_pass(comp->emit, pass, scope);
    if (pass == OX_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    switch (scope->kind) {
        case SCOPE_MODULE: compile_scope_module(comp, scope); break;
        case SCOPE_FUNCTION: compile_scope_function(comp, scope); break;
        case SCOPE_LAMBDA: compile_scope_lambda(comp, scope); break;
        case SCOPE_CLASS: compile_scope_class(comp, scope); break;
        default: compile_scope_comprehension(comp, scope); break;
    }
    if (comp->compile_error != OX_OBJ_NULL) {
        // The pass stopped part-way: its stack depth is meaningless.
        return true;
    }
    return ox_emit_bc_end_pass(comp->emit);
}

// ---------------------------------------------------------------------------
// The whole unit.

// Scope pass over every scope (scopes created meanwhile are appended and
// reached by the same walk); answers the largest label count.
static void close_over_implicit_globals(scope_t *s) {
    for (size_t i = 0; i < s->id_info_len; i++) {
        id_info_t *id = &s->id_info[i];
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            scope_check_to_close_over(s, id);
        }
    }
}

static unsigned compile_pass_scope(compiler_t *comp) {
    unsigned max_num_labels = 0;
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, OX_PASS_SCOPE);
        // A name still an implicit global may belong to an enclosing function.
        close_over_implicit_globals(s);
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    // A walrus in a comprehension binds its name in the enclosing function
    // only when the comprehension's own pass runs, after closures created
    // before it looked for that name; they look again now.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
        close_over_implicit_globals(s);
    }
    return max_num_labels;
}

static void compile_pass_code(compiler_t *comp) {
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == OX_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, OX_PASS_STACK_SIZE);
        if (comp->compile_error == OX_OBJ_NULL) {
            compile_scope(comp, s, OX_PASS_CODE_SIZE);
        }
        while (comp->compile_error == OX_OBJ_NULL && !compile_scope(comp, s, OX_PASS_EMIT)) {
        }
    }
}

static ox_raw_code_t *compile_unit(compiler_t *comp, ox_parse_tree_t *parse_tree, qstr source_file,
                                   ox_module_context_t *context) {
    ox_emit_common_init(&comp->emit_common, source_file);
    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, OX_QSTR_NULL, 0);
    comp->emit = emit_bc_new(&comp->emit_common);

    unsigned max_num_labels = compile_pass_scope(comp);
    if (comp->compile_error == OX_OBJ_NULL) {
        for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            scope_compute_layout(s);
        }
        emit_bc_set_max_num_labels(comp->emit, max_num_labels);
        compile_pass_code(comp);
    }

    if (comp->compile_error != OX_OBJ_NULL) {
        // Without a better line, the error is at the definition of the scope.
        compile_error_set_line(comp, comp->scope_cur->pn);
        ox_obj_exception_add_traceback(comp->compile_error, source_file, comp->compile_error_line,
                                       comp->scope_cur->simple_name);
        nlr_raise(comp->compile_error);
    }
    ox_emit_common_fill_module_context(&comp->emit_common, context);
    return module_scope->raw_code;
}

// Frees what only the compilation needed: emitter, scopes, parse tree.
static void compile_release(compiler_t *comp, ox_parse_tree_t *parse_tree) {
    if (comp->emit != nullptr) {
        emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    ox_parse_tree_clear(parse_tree);
}

ox_raw_code_t *ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ox_module_context_t *context) {
    // The state lives on this frame, where the collector finds the scopes,
    // the emitter and the shared tables.
    compiler_t comp = {};
    comp.is_repl = is_repl;
    comp.break_label = COMP_NO_LABEL;
    comp.continue_label = COMP_NO_LABEL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_raw_code_t *rc = compile_unit(&comp, parse_tree, source_file, context);
        nlr_pop();
        compile_release(&comp, parse_tree);
        return rc;
    }
    compile_release(&comp, parse_tree);
    nlr_jump(nlr.ret_val);
}

ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    ox_module_context_t *context = ox_obj_malloc<ox_module_context_t>(&ox_type_module);
    context->module.globals = OX_STATE_THREAD(dict_globals);
    context->constants.qstr_table = nullptr;
    context->constants.obj_table = nullptr;
    ox_raw_code_t *rc = ox_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    // The parser's and compiler's frames reached deep; the code about to run
    // must not inherit their words as roots.
    ox_stack_clear_dead();
    return ox_make_function_from_proto_fun(rc, context, nullptr);
}
