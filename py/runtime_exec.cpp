// Parse, compile and (unless only compiling) run one source under given
// namespaces: the common path of import, exec, eval, compile and the
// program executor.
#include "py/compile.h"
#include "py/lexer.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/runtime.h"

ox_obj_t ox_parse_compile_execute(ox_lexer_t *lex, ox_parse_input_kind_t input_kind, ox_obj_dict_t *globals,
                                  ox_obj_dict_t *locals) {
    // The saved pair comes back whether the source finishes or raises.
    nlr_jump_callback_node_globals_locals_t saved;
    saved.globals = OX_STATE_THREAD(dict_globals);
    saved.locals = OX_STATE_THREAD(dict_locals);
    nlr_push_jump_callback(&saved.callback, ox_globals_locals_set_from_nlr_jump_callback);
    // The compiler takes the globals in force as the module's namespace, so
    // they are installed before compiling.
    if (globals != nullptr) {
        OX_STATE_THREAD(dict_globals) = globals;
        OX_STATE_THREAD(dict_locals) = locals;
    }
    qstr source_name = lex->source_name;
    ox_parse_tree_t tree = ox_parse(lex, input_kind);
    ox_obj_t fun = ox_compile(&tree, source_name, input_kind == OX_PARSE_SINGLE_INPUT);
    ox_obj_t result = globals != nullptr ? ox_call_function_0(fun) : fun;
    nlr_pop_jump_callback(true);
    return result;
}
