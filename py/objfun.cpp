// Built-in function objects and the self-checking form of built-in methods.
#include "py/objfun.h"

#include "py/args.h"
#include "py/runtime.h"

namespace {

constexpr uint16_t builtin_fun_flags = OX_TYPE_FLAG_METHOD_BINDS | OX_TYPE_FLAG_NATIVE_FUN;

// Valid only for the four fixed types. The union carries no tag, so the object's type, through its
// call slot, is what selects the right member.
const ox_obj_fun_builtin_fixed_t *as_fixed(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<const ox_obj_fun_builtin_fixed_t>(self_in);
}

// The four fixed-arity callers check the count first, because the native function is then called
// with args entries read without any further test.
ox_obj_t fun_builtin_0_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(0, 0, false));
    return as_fixed(self_in)->fun._0();
}

ox_obj_t fun_builtin_1_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    return as_fixed(self_in)->fun._1(args[0]);
}

ox_obj_t fun_builtin_2_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(2, 2, false));
    return as_fixed(self_in)->fun._2(args[0], args[1]);
}

ox_obj_t fun_builtin_3_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(3, 3, false));
    return as_fixed(self_in)->fun._3(args[0], args[1], args[2]);
}

// Keywords reach a keyword-taking function as a fixed map over the call's
// (name, value) pairs, which follow the positional arguments.
ox_obj_t fun_builtin_var_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // This type has its own layout, with the signature word ahead of the function pointer, so
    // as_fixed must not be used on it.
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_fun_builtin_var_t>(self_in);
    ox_arg_check_num_sig(n_args, n_kw, self->sig);
    // Bit 0 of the signature also says which union member was set: clear means a two-argument
    // `var` function, set means `kw`, which takes the map as well.
    if ((self->sig & 1) == 0) {
        return self->fun.var(n_args, args);
    }
    ox_map_t kw_args;
    // With two positionals and one keyword, the name is args[2] and its value args[3]. The map is
    // local to this call and lies over the caller's array, so the callee must not keep a pointer
    // to it.
    ox_map_init_fixed_table(&kw_args, n_kw, args + n_args);
    return self->fun.kw(n_args, args, &kw_args);
}

// Guards a method taken from its type, then forwards the whole call unchanged, keywords included.
ox_obj_t checked_fun_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_checked_fun_t>(self_in);
    // A call without arguments has nothing to test and goes straight to the wrapped function.
    if (n_args > 0) {
        const ox_obj_type_t *arg_type = ox_obj_get_type(args[0]);
        // Type pointers are compared for identity, so an instance of a subclass is refused too.
        if (arg_type != self->type) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"),
                                    static_cast<qstr>(OX_QSTR_self), static_cast<qstr>(self->type->name),
                                    static_cast<qstr>(arg_type->name));
        }
    }
    return ox_call_function_n_kw(self->fun, n_args, n_kw, args);
}

}  // namespace

// The five built-in function types share one name and one set of flags; only the call slot tells
// them apart, so a constant object must pair its type with the matching union member.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_builtin_0, OX_QSTR_function, builtin_fun_flags,
                         ox_slot_call(fun_builtin_0_call));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_builtin_1, OX_QSTR_function, builtin_fun_flags,
                         ox_slot_call(fun_builtin_1_call));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_builtin_2, OX_QSTR_function, builtin_fun_flags,
                         ox_slot_call(fun_builtin_2_call));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_builtin_3, OX_QSTR_function, builtin_fun_flags,
                         ox_slot_call(fun_builtin_3_call));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_builtin_var, OX_QSTR_function, builtin_fun_flags,
                         ox_slot_call(fun_builtin_var_call));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_checked_fun, OX_QSTR_function, OX_TYPE_FLAG_METHOD_BINDS,
                         ox_slot_call(checked_fun_call));
