// Built-in function objects: how native code is exposed as callables and
// methods in constant tables.
//
// Invariant: the signature word of a var-argument function holds bit 0 =
// keywords allowed, bits 1..16 = maximum positional count (0xFFFF unlimited),
// bits 17..31 = minimum positional count. The fixed types accept exactly
// 0..3 positional arguments and no keywords.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef ox_obj_t (*ox_fun_0_t)();
typedef ox_obj_t (*ox_fun_2_t)(ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_3_t)(ox_obj_t, ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_var_t)(size_t n_args, const ox_obj_t *args);
typedef ox_obj_t (*ox_fun_kw_t)(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args);

struct ox_obj_fun_builtin_fixed_t {
    ox_obj_base_t base;
    union {
        ox_fun_0_t _0;
        ox_fun_1_t _1;
        ox_fun_2_t _2;
        ox_fun_3_t _3;
    } fun;
};

struct ox_obj_fun_builtin_var_t {
    ox_obj_base_t base;
    uint32_t sig;
    union {
        ox_fun_var_t var;
        ox_fun_kw_t kw;
    } fun;
};

extern "C" const ox_obj_type_t ox_type_fun_builtin_0;
extern "C" const ox_obj_type_t ox_type_fun_builtin_1;
extern "C" const ox_obj_type_t ox_type_fun_builtin_2;
extern "C" const ox_obj_type_t ox_type_fun_builtin_3;
extern "C" const ox_obj_type_t ox_type_fun_builtin_var;
extern "C" const ox_obj_type_t ox_type_staticmethod;
extern "C" const ox_obj_type_t ox_type_classmethod;

constexpr uint32_t OX_FUN_SIG(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    return (n_args_min << 17) | (n_args_max << 1) | (takes_kw ? 1u : 0u);
}
inline constexpr uint32_t OX_FUN_ARGS_MAX = 0xFFFF;

// Constant function objects for method tables and module globals.
#define OX_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_0}, {._0 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_1}, {._1 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_2}, {._2 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_3}, {._3 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name)                          \
    const ox_obj_fun_builtin_var_t obj_name = {                                              \
        {&ox_type_fun_builtin_var}, OX_FUN_SIG(n_args_min, OX_FUN_ARGS_MAX, false), {.var = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name)      \
    const ox_obj_fun_builtin_var_t obj_name = {                                              \
        {&ox_type_fun_builtin_var}, OX_FUN_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                           \
    const ox_obj_fun_builtin_var_t obj_name = {                                              \
        {&ox_type_fun_builtin_var}, OX_FUN_SIG(n_args_min, OX_FUN_ARGS_MAX, true), {.kw = fun_name}}

// A built-in method fetched from its type rather than from an instance
// (`str.upper`): calling it first checks that the first argument is exactly
// of `type`.
struct ox_obj_checked_fun_t {
    ox_obj_base_t base;
    const ox_obj_type_t *type;
    ox_obj_t fun;
};
extern "C" const ox_obj_type_t ox_type_checked_fun;

// A function bound to the object it was fetched from.
struct ox_obj_bound_meth_t {
    ox_obj_base_t base;
    ox_obj_t meth;
    ox_obj_t self;
};
extern "C" const ox_obj_type_t ox_type_bound_meth;
ox_obj_t ox_obj_new_bound_meth(ox_obj_t meth, ox_obj_t self);
// Calls meth(self, *args, **kw) with the argument array built on the Python stack.
ox_obj_t ox_call_method_self_n_kw(ox_obj_t meth, ox_obj_t self, size_t n_args, size_t n_kw,
                                  const ox_obj_t *args);

// A static or class method in a constant method table.
struct ox_rom_obj_static_class_method_t {
    ox_obj_base_t base;
    ox_const_obj_t fun;
};
#define OX_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_obj) \
    const ox_rom_obj_static_class_method_t obj_name = {{&ox_type_staticmethod}, fun_obj}
#define OX_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_obj) \
    const ox_rom_obj_static_class_method_t obj_name = {{&ox_type_classmethod}, fun_obj}
