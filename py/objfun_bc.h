// Bytecode function objects: what `def` and `lambda` make, and how a call
// becomes a running frame.
//
// Invariant: `bytecode` is the function data (prelude, code info, cell list,
// instructions) of a raw code made for `context`; `child_table` lists the raw
// codes its MAKE_FUNCTION/MAKE_CLOSURE operands index. `extra_args` holds the
// defaults of the last D positional parameters in parameter order (D from the
// prelude), then, when the function has keyword-only defaults, one dict of
// them. The same record serves plain functions (type `function`), generator
// functions (`generator`) and async functions (`coroutine`).
#pragma once

#include <cstddef>

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/vm.h"

struct ox_obj_fun_bc_t {
    ox_obj_base_t base;
    const ox_module_context_t *context;
    ox_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    ox_obj_t extra_args[];
};

extern "C" const ox_obj_type_t ox_type_fun_bc;
extern "C" const ox_obj_type_t ox_type_gen_wrap;
extern "C" const ox_obj_type_t ox_type_coro_wrap;

// def_args is null or two words: the positional-defaults tuple or null, the
// keyword-defaults dict or null.
ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const uint8_t *bytecode,
                           const ox_module_context_t *context, ox_raw_code_t *const *child_table);

// Whether o is a bytecode function of any of the three types.
bool ox_obj_is_fun_bc(ox_const_obj_t o);

// Binds a call's arguments (n_args positional values, then n_kw name/value
// pairs) into a frame whose fun_bc and n_state the caller has set: zeroes
// the state, fills the parameter slots, makes the cells, points ip at the
// first instruction and leaves the value and handler stacks empty. Raises
// TypeError for every mismatch between call and signature.
void ox_setup_code_state(ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args);

// The function's simple name (the first entry of its code info).
qstr ox_obj_fun_get_name(ox_const_obj_t fun);

// The module globals a function's code runs with.
inline _ox_obj_dict_t *ox_obj_fun_bc_globals(const ox_obj_fun_bc_t *fun) {
    return fun->context->module.globals;
}
