// The random module: argument checks over the device's one generator.
#include <limits>

#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/random/__init__.h"

namespace {

// Checks arguments for the random functions and passes them to one shared generator, so a seed
// call affects every later draw from any of them. Integer draws go through
// shared_modules_random_randrange, whose stop is exclusive; randint and choice are rewritten into
// that form. Impossible ranges are rejected here before the generator is called, some with a
// message and some, through this helper, with a bare ValueError.
[[noreturn]] void raise_bare_value_error() { nlr_raise(ox_obj_new_exception(&ox_type_ValueError)); }

ox_obj_t random_seed(ox_obj_t n) {
    // Only the low 32 bits of the integer count, so 1 and 2**32 + 1 give the same seed.
    shared_modules_random_seed(uint32_t(ox_obj_int_get_truncated(n)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

ox_obj_t random_getrandbits(ox_obj_t k_in) {
    ox_int_t k = ox_obj_get_int(k_in);
    if (k < 0 || k > 32) {
        raise_bare_value_error();
    }
    // Zero bits can only be 0, so this answers without using the generator.
    if (k == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    // Built from an unsigned value because a 32-bit draw can exceed the signed 32-bit maximum.
    return ox_obj_new_int_from_uint(shared_modules_random_getrandbits(uint8_t(k)));
}
OX_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// Whether the range start, start + step, ... below stop (above it for a
// negative step) holds at least one value.
bool range_has_values(ox_int_t start, ox_int_t stop, ox_int_t step) {
    // Widened first, since stop - start can overflow a 32-bit integer. The division then rounds up
    // for values in the step's direction: 0 to 10 by 3 gives (10 + 2) / 3 = 4 values (0, 3, 6, 9),
    // and 10 to 0 by -3 gives -12 / -3 = 4. From 5 to 4 by 3 gives 1 / 3 = 0, so the range is
    // empty.
    int64_t span = int64_t(stop) - start;
    int64_t count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    return count > 0;
}

ox_obj_t random_randrange(size_t n_args, const ox_obj_t *args) {
    ox_int_t start = 0;
    ox_int_t stop;
    ox_int_t step = 1;
    if (n_args == 1) {
        stop = ox_obj_get_int(args[0]);
    } else {
        start = ox_obj_get_int(args[0]);
        stop = ox_obj_get_int(args[1]);
    }
    if (n_args == 3) {
        step = ox_obj_get_int(args[2]);
        // Must precede range_has_values, which divides by step.
        if (step == 0) {
            ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), OX_QSTR_randrange);
        }
        if (!range_has_values(start, stop, step)) {
            ox_raise_ValueError(OX_ERROR_TEXT("invalid step"));
        }
    } else if (start >= stop) {
        ox_raise_ValueError(OX_ERROR_TEXT("stop not reachable from start"));
    }
    return ox_obj_new_int(shared_modules_random_randrange(start, stop, step));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

ox_obj_t random_randint(ox_obj_t a_in, ox_obj_t b_in) {
    ox_int_t a = ox_obj_get_int(a_in);
    ox_int_t b = ox_obj_get_int(b_in);
    if (b < a) {
        raise_bare_value_error();
    }
    // b + 1 would leave the machine range: the same range shifted down by
    // one, or, for every machine integer, one whole output.
    if (b == std::numeric_limits<ox_int_t>::max()) {
        if (a == std::numeric_limits<ox_int_t>::min()) {
            return ox_obj_new_int(ox_int_t(shared_modules_random_getrandbits(32)));
        }
        return ox_obj_new_int(shared_modules_random_randrange(a - 1, b, 1) + 1);
    }
    // The inclusive upper bound becomes an exclusive one: randint(1, 6) draws from randrange(1, 7,
    // 1).
    return ox_obj_new_int(shared_modules_random_randrange(a, b + 1, 1));
}
OX_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

ox_obj_t random_choice(ox_obj_t seq) {
    ox_int_t len = ox_obj_get_int(ox_obj_len(seq));
    // An empty sequence would ask for a draw from the empty range 0 to 0, so it is refused first.
    if (len == 0) {
        ox_raise_IndexError(OX_ERROR_TEXT("empty sequence"));
    }
    // The sentinel in the value position makes this subscript a read rather than a store or
    // delete.
    return ox_obj_subscr(seq, ox_obj_new_int(shared_modules_random_randrange(0, len, 1)), OX_OBJ_SENTINEL);
}
OX_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

ox_obj_t random_random() { return ox_obj_new_float(shared_modules_random_random()); }
OX_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

// The bounds are passed on in the order given; nothing here requires a to be the smaller.
ox_obj_t random_uniform(ox_obj_t a, ox_obj_t b) {
    return ox_obj_new_float(shared_modules_random_uniform(ox_obj_get_float(a), ox_obj_get_float(b)));
}
OX_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

const ox_rom_map_elem_t random_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_random)},
    {OX_ROM_QSTR(OX_QSTR_seed), OX_ROM_PTR(&random_seed_obj)},
    {OX_ROM_QSTR(OX_QSTR_getrandbits), OX_ROM_PTR(&random_getrandbits_obj)},
    {OX_ROM_QSTR(OX_QSTR_randrange), OX_ROM_PTR(&random_randrange_obj)},
    {OX_ROM_QSTR(OX_QSTR_randint), OX_ROM_PTR(&random_randint_obj)},
    {OX_ROM_QSTR(OX_QSTR_choice), OX_ROM_PTR(&random_choice_obj)},
    {OX_ROM_QSTR(OX_QSTR_random), OX_ROM_PTR(&random_random_obj)},
    {OX_ROM_QSTR(OX_QSTR_uniform), OX_ROM_PTR(&random_uniform_obj)},
};
OX_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_random, random_module_globals);
