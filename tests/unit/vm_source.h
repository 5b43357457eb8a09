// Running Python source text in a unit test's interpreter instance (see
// vm_fixture.h): compile it as a module and run it with a given dictionary
// as its globals and locals.
//
// Invariant: the thread's globals and locals are the caller's again when
// vm_run_source returns, whether the module ended or raised; `globals`
// stays reachable through the caller's machine stack meanwhile.
#pragma once

#include <cstring>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "vm_fixture.h"

// Compiles and runs `src` (file name "t.py") with `globals`; answers what
// it raised, if anything.
inline vm_raised vm_run_source(const char *src, ox_obj_t globals) {
    ox_obj_dict_t *old_globals = OX_STATE_THREAD(dict_globals);
    ox_obj_dict_t *old_locals = OX_STATE_THREAD(dict_locals);
    vm_raised raised = vm_catch([&] {
        OX_STATE_THREAD(dict_globals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals);
        OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals);
        qstr file = qstr_from_str("t.py");
        ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, std::strlen(src), 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        ox_call_function_0(ox_compile(&tree, file, false));
    });
    OX_STATE_THREAD(dict_globals) = old_globals;
    OX_STATE_THREAD(dict_locals) = old_locals;
    return raised;
}
