// compile(), exec() and eval(), and the code objects compile() makes.
#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objfun_bc.h"
#include "py/objstr.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

// What compile() answers: the compiled module function, ready to run under
// the namespaces exec or eval give it.
struct ox_obj_code_t {
    ox_obj_base_t base;
    ox_obj_t module_fun;
};

void code_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_printf(print, "<code object at %p>", OX_OBJ_TO_PTR(self_in));
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_code, OX_QSTR_code, OX_TYPE_FLAG_NONE, ox_slot_print(code_print));

namespace {

ox_parse_input_kind_t compile_mode(ox_obj_t mode) {
    qstr q = ox_obj_str_get_qstr(mode);
    switch (q) {
        case OX_QSTR_exec:
            return OX_PARSE_FILE_INPUT;
        case OX_QSTR_eval:
            return OX_PARSE_EVAL_INPUT;
        case OX_QSTR_single:
            return OX_PARSE_SINGLE_INPUT;
        default:
            ox_raise_ValueError(OX_ERROR_TEXT("bad compile mode"));
    }
}

// The namespaces of exec/eval: the current pair, or the given globals dict
// (also as locals unless a locals dict is given).
void eval_namespaces(size_t n_args, const ox_obj_t *args, ox_obj_dict_t **globals, ox_obj_dict_t **locals) {
    *globals = OX_STATE_THREAD(dict_globals);
    *locals = OX_STATE_THREAD(dict_locals);
    if (n_args < 2 || args[1] == ox_const_none) {
        return;
    }
    if (!ox_obj_is_type(args[1], &ox_type_dict)) {
        ox_raise_TypeError(nullptr);
    }
    *globals = OX_OBJ_TO_PTR<ox_obj_dict_t>(args[1]);
    *locals = *globals;
    if (n_args > 2 && args[2] != ox_const_none) {
        if (!ox_obj_is_type(args[2], &ox_type_dict)) {
            ox_raise_TypeError(nullptr);
        }
        *locals = OX_OBJ_TO_PTR<ox_obj_dict_t>(args[2]);
    }
}

// Runs a code object's function with the namespaces installed; they are
// restored also when it raises.
ox_obj_t run_code(const ox_obj_code_t *code, ox_obj_dict_t *globals, ox_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = OX_STATE_THREAD(dict_globals);
    saved.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.callback, ox_globals_locals_set_from_nlr_jump_callback);
    if (ox_obj_is_fun_bc(code->module_fun)) {
        // The code's module sees the given globals as its own.
        auto *fun = OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(code->module_fun);
        const_cast<ox_module_context_t *>(fun->context)->module.globals = globals;
    }
    OX_STATE_THREAD(dict_globals) = globals;
    OX_STATE_THREAD(dict_locals) = locals;
    ox_obj_t result = ox_call_function_0(code->module_fun);
    nlr_pop_jump_callback(true);
    return result;
}

ox_obj_t eval_exec(size_t n_args, const ox_obj_t *args, ox_parse_input_kind_t kind) {
    ox_obj_dict_t *globals;
    ox_obj_dict_t *locals;
    eval_namespaces(n_args, args, &globals, &locals);
    if (ox_obj_is_type(args[0], &ox_type_code)) {
        return run_code(OX_OBJ_TO_PTR<const ox_obj_code_t>(args[0]), globals, locals);
    }
    // The source object stays on the caller's argument array while the
    // lexer reads it.
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[0], &info, OX_BUFFER_READ);
    ox_lexer_t *lex =
        ox_lexer_new_from_str_len(OX_QSTR__lt_string_gt_, static_cast<const char *>(info.buf), info.len, 0);
    return ox_parse_compile_execute(lex, kind, globals, locals);
}

}  // namespace

ox_obj_t ox_builtin_compile(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    size_t len;
    const char *source = ox_obj_str_get_data(args[0], &len);
    qstr filename = ox_obj_str_get_qstr(args[1]);
    ox_parse_input_kind_t kind = compile_mode(args[2]);
    ox_lexer_t *lex = ox_lexer_new_from_str_len(filename, source, len, 0);
    ox_obj_t fun = ox_parse_compile_execute(lex, kind, nullptr, nullptr);
    auto *code = ox_obj_malloc<ox_obj_code_t>(&ox_type_code);
    code->module_fun = fun;
    return OX_OBJ_FROM_PTR(code);
}

ox_obj_t ox_builtin_eval(size_t n_args, const ox_obj_t *args) { return eval_exec(n_args, args, OX_PARSE_EVAL_INPUT); }

ox_obj_t ox_builtin_exec(size_t n_args, const ox_obj_t *args) { return eval_exec(n_args, args, OX_PARSE_FILE_INPUT); }

OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_compile_obj, 3, 6, ox_builtin_compile);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_eval_obj, 1, 3, ox_builtin_eval);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_exec_obj, 1, 3, ox_builtin_exec);
