// Bytecode function objects: creation from raw code, calls on the Python
// stack, and the binding of call arguments to parameter slots.
#include "py/objfun_bc.h"

#include <cassert>

#include "py/bc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objcell.h"
#include "py/objclosure.h"
#include "py/objgenerator.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"

// Plain, generator and coroutine functions are all ox_obj_fun_bc_t objects that differ only in
// their type pointer, so code that reads that layout must accept all three.
bool ox_obj_is_fun_bc(ox_const_obj_t o) {
    return ox_obj_is_type(o, &ox_type_fun_bc) || ox_obj_is_type(o, &ox_type_gen_wrap) ||
           ox_obj_is_type(o, &ox_type_coro_wrap);
}

// Builds the function object with its defaults stored inline behind it. def_args is null or a
// pair: a tuple of positional defaults and a dict of keyword-only defaults, either of which may be
// null.
ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const uint8_t *bytecode,
                           const ox_module_context_t *context, ox_raw_code_t *const *child_table) {
    size_t n_def = 0;
    size_t n_extra = 0;
    if (def_args != nullptr) {
        if (def_args[0] != OX_OBJ_NULL) {
            n_def = OX_OBJ_TO_PTR<ox_obj_tuple_t>(def_args[0])->len;
            n_extra = n_def;
        }
        if (def_args[1] != OX_OBJ_NULL) {
            n_extra++;
        }
    }
    // The trailing array is sized once. Two positional defaults plus a keyword dict give n_extra =
    // 3, with the dict at extra_args[2].
    auto *o = static_cast<ox_obj_fun_bc_t *>(
        ox_obj_malloc_helper(sizeof(ox_obj_fun_bc_t) + n_extra * sizeof(ox_obj_t), &ox_type_fun_bc));
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (n_def > 0) {
        std::memcpy(o->extra_args, OX_OBJ_TO_PTR<ox_obj_tuple_t>(def_args[0])->items, n_def * sizeof(ox_obj_t));
    }
    // The counts differ only when a keyword dict was given. It sits right after the positional
    // defaults, where complete_after_keywords looks for it at index n_def_pos_args, so the tuple's
    // length must agree with the prelude's count.
    if (n_extra > n_def) {
        o->extra_args[n_def] = def_args[1];
    }
    return OX_OBJ_FROM_PTR(o);
}

// Accepts either a raw code record or bare function data, creates a plain function from it, and
// then changes the type pointer if calling it should make a generator or coroutine.
ox_obj_t ox_make_function_from_proto_fun(ox_proto_fun_t proto_fun, const ox_module_context_t *context,
                                         const ox_obj_t *def_args) {
    const uint8_t *fun_data;
    ox_raw_code_t *const *children = nullptr;
    bool is_generator;
    bool is_async;
    if (ox_proto_fun_is_raw_code(proto_fun)) {
        const auto *rc = static_cast<const ox_raw_code_t *>(proto_fun);
        assert(rc->kind == OX_CODE_BYTECODE);
        fun_data = rc->fun_data;
        // Bare function data has no child table, so children stays null for it.
        children = rc->children;
        is_generator = rc->is_generator;
        is_async = rc->is_async;
    } else {
        // Bare function data (code in read-only memory) carries its kind
        // only in the prelude's scope flags.
        fun_data = static_cast<const uint8_t *>(proto_fun);
        // Decoding advances the pointer it is given, so a copy is used and fun_data still points
        // at the start of the prelude.
        const uint8_t *p = fun_data;
        ox_bytecode_sig_t sig;
        ox_bytecode_decode_prelude_sig(&p, &sig);
        is_generator = (sig.scope_flags & OX_SCOPE_FLAG_GENERATOR) != 0;
        is_async = (sig.scope_flags & OX_SCOPE_FLAG_ASYNC) != 0;
    }
    ox_obj_t fun = ox_obj_new_fun_bc(def_args, fun_data, context, children);
    // Async is tested first, so code flagged both async and generator becomes a coroutine
    // function.
    if (is_async) {
        OX_OBJ_TO_PTR<ox_obj_base_t>(fun)->type = &ox_type_coro_wrap;
    } else if (is_generator) {
        OX_OBJ_TO_PTR<ox_obj_base_t>(fun)->type = &ox_type_gen_wrap;
    }
    return fun;
}

// n_closed_over packs two things: bit 0x100 says that args begins with the pair of defaults, and
// the low eight bits count the closed-over values. For 0x102, args[0] and args[1] are the defaults
// and args[2] and args[3] are closed over.
ox_obj_t ox_make_closure_from_proto_fun(ox_proto_fun_t proto_fun, const ox_module_context_t *context,
                                        ox_uint_t n_closed_over, const ox_obj_t *args) {
    bool with_defaults = (n_closed_over & 0x100) != 0;
    ox_obj_t fun = ox_make_function_from_proto_fun(proto_fun, context, with_defaults ? args : nullptr);
    return ox_obj_new_closure(fun, n_closed_over & 0xff, args + (with_defaults ? 2 : 0));
}

// The name is not stored in the object; the prelude is decoded on each call and its name looked up
// in the module's qstr table. The argument must satisfy ox_obj_is_fun_bc, as its type is not
// checked here.
qstr ox_obj_fun_get_name(ox_const_obj_t fun_in) {
    const auto *fun = OX_OBJ_TO_PTR<const ox_obj_fun_bc_t>(fun_in);
    ox_bytecode_prelude_t prelude;
    ox_bytecode_prelude_decode(fun->bytecode, &prelude);
    return ox_bytecode_simple_name(&prelude, fun->context->constants.qstr_table);
}

// ---------------------------------------------------------------------------
// Argument binding.

namespace {

// The binding of one call: the frame's parameter slots and what the prelude
// says about them.
struct binding_t {
    const ox_obj_fun_bc_t *fun;
    // Must be decoded before bind_arguments runs; that function fills in the three fields below
    // from it.
    ox_bytecode_prelude_t prelude;
    ox_obj_t *fastn;  // parameter i is fastn[-i]
    size_t n_params;  // positional and keyword-only
    ox_obj_t kwargs;  // the ** dict, or null
};

// Parameters run downwards from the last state word, while the operand stack grows upwards from
// state[0]. With n_state = 6, parameter 0 is state[5] and parameter 2 is state[3].
inline ox_obj_t &slot(const binding_t &b, size_t i) { return b.fastn[-static_cast<ptrdiff_t>(i)]; }

// Parameters with defaults come last, so 3 positionals with 2 defaults leave only parameter 0
// required.
inline size_t n_required(const binding_t &b) { return b.prelude.n_pos_args - b.prelude.n_def_pos_args; }

inline bool has_flag(const binding_t &b, unsigned flag) { return (b.prelude.scope_flags & flag) != 0; }

// The slot after the parameters: the * tuple, then the ** dict.
inline size_t varargs_slot(const binding_t &b) { return b.n_params; }
// With three parameters the dict is in slot 4 when there is a * tuple in slot 3, and otherwise in
// slot 3 itself.
inline size_t kwargs_slot(const binding_t &b) {
    return b.n_params + (has_flag(b, OX_SCOPE_FLAG_VARARGS) ? 1 : 0);
}

[[noreturn]] void raise_positional_count(size_t expected, size_t given) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                            static_cast<int>(expected), static_cast<int>(given));
}

[[noreturn]] void raise_multiple_values(ox_obj_t name) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("function got multiple values for argument '%q'"),
                            OX_OBJ_QSTR_VALUE(name));
}

// Surplus positionals go to the * tuple; without keywords, missing trailing
// positionals take their defaults here (the keyword path fills them later).
void bind_positional(binding_t &b, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    size_t n_pos = b.prelude.n_pos_args;
    if (n_args > n_pos) {
        if (!has_flag(b, OX_SCOPE_FLAG_VARARGS)) {
            raise_positional_count(n_pos, n_args);
        }
        slot(b, varargs_slot(b)) = ox_obj_new_tuple(n_args - n_pos, args + n_pos);
    } else {
        if (has_flag(b, OX_SCOPE_FLAG_VARARGS)) {
            slot(b, varargs_slot(b)) = ox_const_empty_tuple;
        }
        // Defaults must wait when keywords follow: a slot filled early would make bind_keyword
        // report a second value for a parameter the caller named only once.
        if (n_kw == 0 && !has_flag(b, OX_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args < n_required(b)) {
                raise_positional_count(n_required(b), n_args);
            }
            // n_args is at least n_required here, so the index cannot go below zero. With 3
            // positionals, 2 defaults and 2 arguments given, only slot 2 is filled, from
            // extra_args[1].
            for (size_t i = n_args; i < n_pos; i++) {
                slot(b, i) = b.fun->extra_args[i - n_required(b)];
            }
        }
    }
    // Bounded by both counts, since surplus arguments are already in the * tuple and must not run
    // into the slots after the positionals.
    for (size_t i = 0; i < n_args && i < n_pos; i++) {
        slot(b, i) = args[i];
    }
}

// The parameter slot named `name` (an interned-string object), or n_params.
size_t find_param(const binding_t &b, ox_obj_t name) {
    // The prelude stores parameter names as variable-length indices into this table, so they can
    // only be walked in order from the first.
    const uint16_t *qstr_table = b.fun->context->constants.qstr_table;
    const uint8_t *p = b.prelude.arg_names;
    for (size_t i = 0; i < b.n_params; i++) {
        // Comparing object words is enough because interned strings with equal text have the same
        // qstr.
        if (OX_OBJ_NEW_QSTR(qstr_table[ox_decode_uint(&p)]) == name) {
            return i;
        }
    }
    return b.n_params;
}

// Places one keyword: into its parameter's slot if the name is known, otherwise into the ** dict,
// or raises if the function has none.
void bind_keyword(binding_t &b, ox_obj_t name, ox_obj_t value) {
    size_t i = find_param(b, name);
    if (i < b.n_params) {
        // Frames start zeroed and defaults are not applied yet, so a filled slot means that a
        // positional or an earlier keyword already supplied this parameter.
        if (slot(b, i) != OX_OBJ_NULL) {
            raise_multiple_values(name);
        }
        slot(b, i) = value;
        return;
    }
    if (b.kwargs == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unexpected keyword argument '%q'"), OX_OBJ_QSTR_VALUE(name));
    }
    ox_map_elem_t *elem = ox_map_lookup(ox_obj_dict_get_map(b.kwargs), name, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A value already present means the same unknown name was passed twice in this call, as the
    // dict was created empty for it.
    if (elem->value != OX_OBJ_NULL) {
        raise_multiple_values(name);
    }
    elem->value = value;
}

// After the keywords: defaults for what is still empty, then every
// mandatory parameter must be filled.
void complete_after_keywords(binding_t &b) {
    size_t n_pos = b.prelude.n_pos_args;
    // Unlike the keyword-free path, this tests each slot, because keywords can leave gaps: for
    // f(a, b=1, c=2) called as f(0, c=5), only b takes its default.
    for (size_t i = n_required(b); i < n_pos; i++) {
        if (slot(b, i) == OX_OBJ_NULL) {
            slot(b, i) = b.fun->extra_args[i - n_required(b)];
        }
    }
    for (size_t i = n_required(b); i > 0; i--) {
        if (slot(b, i - 1) == OX_OBJ_NULL) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function missing required positional argument #%d"),
                                    static_cast<int>(i - 1));
        }
    }
    // The flag must be tested before the read, because extra_args has no entry at this index when
    // no keyword dict was stored.
    ox_obj_t kw_defaults = has_flag(b, OX_SCOPE_FLAG_DEFKWARGS) ? b.fun->extra_args[b.prelude.n_def_pos_args]
                                                                 : OX_OBJ_NULL;
    const uint16_t *qstr_table = b.fun->context->constants.qstr_table;
    const uint8_t *p = b.prelude.arg_names;
    for (size_t i = 0; i < b.n_params; i++) {
        // Decoded ahead of the skip test, since p has to move past the name of every parameter,
        // including those that need no default.
        qstr name = qstr_table[ox_decode_uint(&p)];
        if (i < n_pos || slot(b, i) != OX_OBJ_NULL) {
            continue;
        }
        // The dict may cover just some of the keyword-only parameters; one that is in neither the
        // call nor the dict is an error.
        ox_map_elem_t *elem = kw_defaults == OX_OBJ_NULL
                                  ? nullptr
                                  : ox_map_lookup(ox_obj_dict_get_map(kw_defaults), OX_OBJ_NEW_QSTR(name),
                                                  OX_MAP_LOOKUP);
        if (elem == nullptr) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function missing required keyword argument '%q'"), name);
        }
        slot(b, i) = elem->value;
    }
}

// Also runs with n_kw = 0 when the function has keyword-only defaults, in which case the loop does
// nothing and only the completion step matters.
void bind_keywords(binding_t &b, size_t n_kw, const ox_obj_t *kw_args) {
    if (has_flag(b, OX_SCOPE_FLAG_VARKEYWORDS)) {
        // The dict must exist before the loop, as bind_keyword takes a null kwargs to mean that
        // unknown names are errors.
        b.kwargs = ox_obj_new_dict(n_kw);
        slot(b, kwargs_slot(b)) = b.kwargs;
    }
    for (size_t i = 0; i < n_kw; i++) {
        bind_keyword(b, kw_args[2 * i], kw_args[2 * i + 1]);
    }
    complete_after_keywords(b);
}

// A captured parameter or local starts as a cell holding the slot's value.
void make_cells(const binding_t &b) {
    // Runs last in the binding. A cell is never null, so wrapping a slot earlier would hide a
    // missing argument from the emptiness tests. A captured local that is not a parameter gets a
    // cell holding null.
    for (size_t i = 0; i < b.prelude.n_cell; i++) {
        ox_obj_t &s = slot(b, b.prelude.cells[i]);
        s = ox_obj_new_cell(s);
    }
}

// Binds the arguments into a prepared frame whose prelude is already in b.
void bind_arguments(binding_t &b, ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // One below the first word means an empty operand stack; the first push lands in state[0].
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // Null marks an unfilled slot throughout the binding, so stale words in the frame would pass
    // for supplied arguments. n_state must already be set by the caller.
    std::memset(code_state->state, 0, code_state->n_state * sizeof(ox_obj_t));
    b.fastn = &code_state->state[code_state->n_state - 1];
    b.n_params = b.prelude.n_pos_args + b.prelude.n_kwonly_args;
    b.kwargs = OX_OBJ_NULL;

    bind_positional(b, n_args, n_kw, args);
    // Keyword-only defaults send even a call without keywords down this path, since only
    // complete_after_keywords applies them.
    if (n_kw > 0 || has_flag(b, OX_SCOPE_FLAG_DEFKWARGS)) {
        bind_keywords(b, n_kw, args + n_args);
    } else {
        // With no keywords passed and no defaults stored, no keyword-only parameter can have a
        // value.
        if (b.prelude.n_kwonly_args > 0) {
            ox_raise_TypeError(OX_ERROR_TEXT("function missing keyword-only argument"));
        }
        // The ** parameter is a new empty dict for each call, whereas an absent * tuple can share
        // the constant empty one.
        if (has_flag(b, OX_SCOPE_FLAG_VARKEYWORDS)) {
            slot(b, kwargs_slot(b)) = ox_obj_new_dict(0);
        }
    }
    make_cells(b);
    code_state->ip = b.prelude.opcodes;
}

}  // namespace

// Prepares a frame that the caller has allocated. fun_bc and n_state must be set beforehand;
// old_globals is not touched here.
void ox_setup_code_state(ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    binding_t b;
    b.fun = code_state->fun_bc;
    ox_bytecode_prelude_decode(b.fun->bytecode, &b.prelude);
    bind_arguments(b, code_state, n_args, n_kw, args);
}

// ---------------------------------------------------------------------------
// The function types.

namespace {

// The frame of a call, on the Python stack, with the arguments bound and the
// function's globals in force. One decoding of the prelude sizes the frame
// and binds the arguments. Out of line, like end_call: the decoded prelude
// and the binding state leave the machine stack before the function runs,
// and fun_bc_call keeps only the frame pointer while it runs, so that each
// level of Python recursion costs the machine stack little.
[[gnu::noinline]] ox_code_state_t *begin_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_cstack_check();
    auto *self = OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(self_in);
    binding_t b;
    b.fun = self;
    ox_bytecode_prelude_decode(self->bytecode, &b.prelude);
    assert(b.prelude.n_state <= UINT16_MAX);
    auto *cs = static_cast<ox_code_state_t *>(
        ox_pystack_alloc(ox_code_state_size(b.prelude.n_state, b.prelude.n_exc_stack)));
    cs->fun_bc = self;
    cs->n_state = static_cast<uint16_t>(b.prelude.n_state);
    bind_arguments(b, cs, n_args, n_kw, args);
    cs->old_globals = OX_STATE_THREAD(dict_globals);
    OX_STATE_THREAD(dict_globals) = ox_obj_fun_bc_globals(self);
    return cs;
}

// The caller's globals back, the frame released, and the result returned
// or the exception raised.
[[gnu::noinline]] ox_obj_t end_call(ox_code_state_t *cs, ox_vm_return_kind_t kind) {
    OX_STATE_THREAD(dict_globals) = cs->old_globals;
    assert(kind != OX_VM_RETURN_YIELD);
    ox_obj_t result = kind == OX_VM_RETURN_NORMAL ? *cs->sp : cs->state[0];
    ox_pystack_free(cs);
    if (kind == OX_VM_RETURN_EXCEPTION) {
        nlr_raise(result);
    }
    return result;
}

// The frame lives on the Python stack for the duration of the call; a raise
// out of the argument binding releases it with everything else above the
// catching handler's mark.
ox_obj_t fun_bc_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_code_state_t *cs = begin_call(self_in, n_args, n_kw, args);
    return end_call(cs, ox_execute_bytecode(cs, OX_OBJ_NULL));
}

// __name__ and __globals__ can be read; nothing can be stored.
void fun_bc_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    // A non-null dest[0] marks a store or delete request; returning with dest unchanged leaves it
    // unhandled. For a load, an unknown name likewise leaves dest[0] null.
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    if (attr == OX_QSTR___name__) {
        dest[0] = OX_OBJ_NEW_QSTR(ox_obj_fun_get_name(self_in));
    } else if (attr == OX_QSTR___globals__) {
        dest[0] = OX_OBJ_FROM_PTR(ox_obj_fun_bc_globals(OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(self_in)));
    }
}

void fun_bc_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    ox_printf(print, "<function %q at %p>", ox_obj_fun_get_name(self_in), self_in);
}

}  // namespace

// Every new bytecode function starts with this type; ox_make_function_from_proto_fun may replace
// it with one of the two below.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_bc, OX_QSTR_function, OX_TYPE_FLAG_METHOD_BINDS,
                         ox_slot_print(fun_bc_print), ox_slot_call(fun_bc_call), ox_slot_attr(fun_bc_attr));
// Printing and attributes are shared with plain functions because the object layout is the same.
// Only the call differs: it goes to ox_obj_gen_wrap_call instead of running the body through
// fun_bc_call.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_gen_wrap, OX_QSTR_generator, OX_TYPE_FLAG_METHOD_BINDS,
                         ox_slot_print(fun_bc_print), ox_slot_call(ox_obj_gen_wrap_call),
                         ox_slot_attr(fun_bc_attr));
// Uses the same call slot as the generator type, so that function serves both and has only the
// type pointer to tell them apart by.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_coro_wrap, OX_QSTR_coroutine, OX_TYPE_FLAG_METHOD_BINDS,
                         ox_slot_print(fun_bc_print), ox_slot_call(ox_obj_gen_wrap_call),
                         ox_slot_attr(fun_bc_attr));
