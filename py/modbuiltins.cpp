// The built-in functions and the builtins module's constant namespace.
//
// exec/eval/compile live in builtinevex.cpp, help in builtinhelp.cpp and the
// importer in builtinimport.cpp; their objects are listed here.
#include <cfloat>
#include <cmath>

#include "extmod/vfs.h"
#include "py/objarray.h"
#include "py/args.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"

namespace {

ox_obj_t str_from_vstr(vstr_t *text) { return ox_obj_new_str_from_vstr(text); }

// ---------------------------------------------------------------------------
// Numbers.

ox_obj_t builtin_abs(ox_obj_t x) { return ox_unary_op(OX_UNARY_OP_ABS, x); }

ox_obj_t builtin_divmod(ox_obj_t a, ox_obj_t b) { return ox_binary_op(OX_BINARY_OP_DIVMOD, a, b); }

// Registered for two or three arguments so that a call with a modulus arrives here and gets
// NotImplementedError rather than an argument-count error.
ox_obj_t builtin_pow(size_t n_args, const ox_obj_t *args) {
    if (n_args == 3) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("3-arg pow() not supported"));
    }
    return ox_binary_op(OX_BINARY_OP_POWER, args[0], args[1]);
}

// The text of an integer in base 2, 8 or 16 with its prefix ("0b", "0o",
// "0x"; after the sign of a negative number).
ox_obj_t int_text_with_prefix(ox_obj_t x, int base) {
    // Booleans are tested separately from integers, so bin(True) is accepted and formatted as a
    // number; everything else, floats included, is refused before a buffer is set up.
    if (!ox_obj_is_int(x) && !ox_obj_is_bool(x)) {
        ox_raise_TypeError_int_conversion(x);
    }
    vstr_t text;
    ox_print_t print;
    // Ties the printer to the growing buffer, so the digits printed below collect in text. 16 is
    // just the starting size; longer numbers make the buffer grow.
    vstr_init_print(&text, 16, &print);
    // Base 8 needs the extra flag to get the letter of "0o". For x = -5 in base 2 the result is
    // "-0b101".
    unsigned flags = base == 8 ? FMT_PREFIX | FMT_OCTAL_LETTER : FMT_PREFIX;
    ox_print_ox_int(&print, x, base, 'a', flags, ' ', 0, 0);
    return str_from_vstr(&text);
}

ox_obj_t builtin_bin(ox_obj_t x) { return int_text_with_prefix(x, 2); }
ox_obj_t builtin_oct(ox_obj_t x) { return int_text_with_prefix(x, 8); }
ox_obj_t builtin_hex(ox_obj_t x) { return int_text_with_prefix(x, 16); }

// Goes through the generic operator dispatch, so the arithmetic in round_int works the same
// whether a value fits in an object word or needs a big integer.
ox_obj_t int_op(ox_binary_op_t op, ox_obj_t a, ox_obj_t b) { return ox_binary_op(op, a, b); }

// An integer rounded to a multiple of 10^places (places > 0), ties going to
// the even multiple.
ox_obj_t round_int(ox_obj_t x, ox_uint_t places) {
    // 10^places > 2^(3 * places) >= 2 * |x| once 3 * places exceeds x's bit
    // length: x is nearer 0 than any other multiple, and 10^places (which may
    // not even fit the heap) is never built.
    if (places > ox_obj_int_bit_length(x) / 3) {
        // Example: 25 has 5 bits and 5 / 3 = 1, so rounding to hundreds (places = 2) ends here
        // with 0. 60 has 6 bits, so places = 2 goes on to the full calculation and gives 100.
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    // The test above bounds places by a third of x's bit length, so this power stays in proportion
    // to the size of x.
    ox_obj_t unit = int_op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(10), OX_OBJ_NEW_SMALL_INT(places));
    ox_obj_t rest = int_op(OX_BINARY_OP_MODULO, x, unit);  // 0 <= rest < unit
    // The largest multiple of unit that is not above x, for negative x too, because the modulo
    // result is never negative. For x = -25 and unit = 10, rest is 5 and below is -30.
    ox_obj_t below = int_op(OX_BINARY_OP_SUBTRACT, x, rest);
    ox_obj_t twice_rest = int_op(OX_BINARY_OP_MULTIPLY, rest, OX_OBJ_NEW_SMALL_INT(2));
    // Comparing 2 * rest with unit avoids halving unit, so the arithmetic stays exact. The answer
    // is then either below or below + unit.
    bool up = ox_obj_is_true(int_op(OX_BINARY_OP_MORE, twice_rest, unit));
    // An exact tie goes to whichever neighbour is an even multiple. For 25, below is 20 and its
    // multiple 2 is even, so 20 stays. For 35 the multiple is 3, so the result moves up to 40. For
    // -25 the multiple is -3, also odd, which gives -20.
    if (!up && ox_obj_equal(twice_rest, unit)) {
        ox_obj_t multiples = int_op(OX_BINARY_OP_FLOOR_DIVIDE, below, unit);
        up = ox_obj_is_true(int_op(OX_BINARY_OP_AND, multiples, OX_OBJ_NEW_SMALL_INT(1)));
    }
    return up ? int_op(OX_BINARY_OP_ADD, below, unit) : below;
}

ox_obj_t builtin_round(size_t n_args, const ox_obj_t *args) {
    ox_obj_t x = args[0];
    // An explicit None counts as no places at all. For floats this differs from 0: round(2.5)
    // gives the integer 2, while round(2.5, 0) gives the float 2.0.
    bool have_places = n_args > 1 && args[1] != ox_const_none;
    ox_int_t places = have_places ? ox_obj_get_int(args[1]) : 0;
    // This conversion must come before the integer branch, which may return x itself; otherwise
    // round(True) could hand back True instead of 1.
    if (ox_obj_is_bool(x)) {
        x = OX_OBJ_NEW_SMALL_INT(x == ox_const_true ? 1 : 0);  // an int, as for any int subclass
    }
    if (ox_obj_is_int(x)) {
        // An integer has no digits after the point, so places >= 0 leaves it alone. The negation
        // is done in unsigned arithmetic because the most negative ox_int_t has no positive
        // counterpart and negating it as signed would overflow.
        return places < 0 ? round_int(x, 0u - static_cast<ox_uint_t>(places)) : x;
    }
    ox_float_t value = ox_obj_get_float(x);
    if (!have_places) {
        // nearbyintf follows the current rounding mode, which by default sends ties to the even
        // neighbour: 2.5 gives 2 and 3.5 gives 4.
        return ox_obj_new_int_from_float(std::nearbyintf(value));
    }
    // Beyond the single-precision range of 10^places the scaling would give
    // infinities and NaN: every digit is kept, or none is.
    if (places > FLT_MAX_10_EXP) {
        return ox_obj_new_float(value);
    }
    if (places < -FLT_MAX_10_EXP) {
        // No digit of a single-precision value survives here, but its sign does: a negative value
        // gives -0.0.
        return ox_obj_new_float(std::copysign(ox_float_t(0), value));
    }
    // Shifts the wanted digits in front of the point, rounds there and shifts back. For 1.25 with
    // one place, scaled is 12.5, which rounds to the even 12 and gives 1.2.
    ox_float_t scale = std::pow(ox_float_t(10), ox_float_t(places));
    ox_float_t scaled = value * scale;
    // The product can overflow even when the scale itself is in range, for example 1e10 with 30
    // places. The value is then returned unchanged, as it has no digits that far down to round.
    // Infinities and NaN given as input leave here as well.
    if (!std::isfinite(scaled)) {
        return ox_obj_new_float(value);
    }
    return ox_obj_new_float(std::nearbyintf(scaled) / scale);
}

ox_obj_t builtin_sum(size_t n_args, const ox_obj_t *args) {
    // The start value takes part in the first addition and is the answer for an empty iterable, so
    // sum([]) is 0.
    ox_obj_t total = n_args > 1 ? args[1] : OX_OBJ_NEW_SMALL_INT(0);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(args[0], &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION;) {
        // Uses the plain addition rather than an in-place one, so a mutable start value, such as a
        // list, is not extended behind the caller's back.
        total = ox_binary_op(OX_BINARY_OP_ADD, total, item);
    }
    return total;
}

// max() and min(): the first item that no later item beats with `op`.
ox_obj_t min_max(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args, ox_binary_op_t op) {
    // The order of this table fixes the indexes used below: vals[0] is key and vals[1] is default.
    // A null default means "not given", which keeps default=None usable as a real answer.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_key, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = OX_OBJ_NULL}},
        {OX_QSTR_default, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = OX_OBJ_NULL}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(0, nullptr, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // key=None is folded into the absent case, so consider has one test to make.
    ox_obj_t key_fun = vals[0].u_obj == ox_const_none ? OX_OBJ_NULL : vals[0].u_obj;
    ox_obj_t best = OX_OBJ_NULL;
    ox_obj_t best_key = OX_OBJ_NULL;
    // Keeps the best item and its key side by side, so the key function runs once per item. The
    // first item is taken without a comparison. Since op is a strict comparison, an equal later
    // item does not replace the earlier one.
    auto consider = [&](ox_obj_t item) {
        ox_obj_t key = key_fun == OX_OBJ_NULL ? item : ox_call_function_1(key_fun, item);
        if (best == OX_OBJ_NULL || ox_obj_is_true(ox_binary_op(op, key, best_key))) {
            best = item;
            best_key = key;
        }
    };
    // With several positional arguments the arguments themselves are the candidates. There is at
    // least one, so the default plays no part in this case.
    if (n_args > 1) {
        for (size_t i = 0; i < n_args; i++) {
            consider(args[i]);
        }
        return best;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(args[0], &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION;) {
        consider(item);
    }
    // best is still null when the iterable produced nothing. Only then does the default matter,
    // and without one the call raises.
    if (best == OX_OBJ_NULL) {
        if (vals[1].u_obj == OX_OBJ_NULL) {
            ox_raise_ValueError(OX_ERROR_TEXT("arg is an empty sequence"));
        }
        return vals[1].u_obj;
    }
    return best;
}

ox_obj_t builtin_max(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    return min_max(n_args, args, kw_args, OX_BINARY_OP_MORE);
}

ox_obj_t builtin_min(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    return min_max(n_args, args, kw_args, OX_BINARY_OP_LESS);
}

// ---------------------------------------------------------------------------
// Iteration.

// all() and any(): stops at the first item whose truth is `stop_at`.
ox_obj_t all_any(ox_obj_t iterable_in, bool stop_at) {
    // Storage on this frame that the iterator may use, so it has to stay in scope until the loop
    // ends.
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(iterable_in, &iter_buf);
    for (ox_obj_t item; (item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION;) {
        if (ox_obj_is_true(item) == stop_at) {
            return ox_obj_new_bool(stop_at);
        }
    }
    // The loop ran out without meeting stop_at, so the answer is the opposite. An empty iterable
    // therefore gives True for all() and False for any().
    return ox_obj_new_bool(!stop_at);
}

ox_obj_t builtin_all(ox_obj_t iterable) { return all_any(iterable, false); }
ox_obj_t builtin_any(ox_obj_t iterable) { return all_any(iterable, true); }

// Passes no buffer because the iterator is returned and outlives this call; the loops in this file
// lend one from their own frame instead.
ox_obj_t builtin_iter(ox_obj_t x) { return ox_getiter(x, nullptr); }

// next(it[, default]): at the end the default is the answer, when given;
// otherwise StopIteration carries the iterator's return value.
ox_obj_t builtin_next(size_t n_args, const ox_obj_t *args) {
    ox_obj_t item = ox_iternext(args[0]);
    if (item == OX_OBJ_STOP_ITERATION) {
        // Takes the return value out of the thread state and clears the slot before choosing a
        // path, so that it cannot turn up in a later, unrelated StopIteration when the default is
        // returned here.
        ox_obj_t value = OX_STATE_THREAD(stop_iteration_arg);
        OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
        if (n_args == 2) {
            return args[1];
        }
        ox_raise_StopIteration(value);
    }
    return item;
}

// A new list sorted by the list type's own sort.
ox_obj_t builtin_sorted(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // The registration sets just a minimum of one positional argument, so a key function passed by
    // position, as in sorted(x, f), has to be refused here.
    if (n_args > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("must use keyword argument for key function"));
    }
    ox_obj_t list = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_list), args[0]);
    // Laid out as a method call: two words for the method and its self, filled by ox_load_method,
    // then room for two keyword pairs of name and value.
    ox_obj_t call[2 + 2 * 2];
    ox_load_method(list, OX_QSTR_sort, call);
    size_t n_kw = 0;
    // Walks all allocated slots rather than the first used ones, since a hash map may have empty
    // or deleted slots between its live entries.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (!ox_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        // Stops a third keyword before it is written past the end of call. Which names are
        // acceptable is left to the sort method.
        if (n_kw == 2) {
            ox_raise_TypeError(OX_ERROR_TEXT("extra keyword arguments given"));
        }
        call[2 + 2 * n_kw] = kw_args->table[i].key;
        call[3 + 2 * n_kw] = kw_args->table[i].value;
        n_kw++;
    }
    ox_call_method_n_kw(0, n_kw, call);
    return list;
}

// ---------------------------------------------------------------------------
// Objects and attributes.

ox_obj_t builtin_callable(ox_obj_t x) { return ox_obj_new_bool(ox_obj_is_callable(x)); }
ox_obj_t builtin_hash(ox_obj_t x) { return ox_unary_op(OX_UNARY_OP_HASH, x); }
ox_obj_t builtin_id(ox_obj_t x) { return ox_obj_id(x); }
ox_obj_t builtin_len(ox_obj_t x) { return ox_obj_len(x); }

ox_obj_t builtin_repr(ox_obj_t x) {
    vstr_t text;
    ox_print_t print;
    vstr_init_print(&text, 16, &print);
    ox_obj_print_helper(&print, x, PRINT_REPR);
    return str_from_vstr(&text);
}

ox_obj_t builtin_getattr(size_t n_args, const ox_obj_t *args) {
    qstr attr = ox_obj_str_get_qstr(args[1]);
    if (n_args == 2) {
        return ox_load_attr(args[0], attr);
    }
    // Only AttributeError gives the default; anything else propagates.
    ox_obj_t dest[2];
    // The result comes back in two words: dest[0] is null when the attribute is missing, and
    // dest[1] holds self when a method was found that is not yet bound.
    ox_load_method_protected(args[0], attr, dest, false);
    if (dest[0] == OX_OBJ_NULL) {
        return args[2];
    }
    // A method has to be bound to its self before it can be handed out as a single value; a plain
    // attribute is returned as it is.
    return dest[1] == OX_OBJ_NULL ? dest[0] : ox_obj_new_bound_meth(dest[0], dest[1]);
}

ox_obj_t builtin_setattr(ox_obj_t obj, ox_obj_t name, ox_obj_t value) {
    ox_store_attr(obj, ox_obj_str_get_qstr(name), value);
    return ox_const_none;
}

ox_obj_t builtin_delattr(ox_obj_t obj, ox_obj_t name) {
    // Storing a null value is how ox_store_attr is asked to delete the attribute.
    ox_store_attr(obj, ox_obj_str_get_qstr(name), OX_OBJ_NULL);
    return ox_const_none;
}

ox_obj_t builtin_hasattr(ox_obj_t obj, ox_obj_t name) {
    ox_obj_t dest[2];
    // The same protected load as in getattr with a default, so errors other than AttributeError
    // propagate here too. The two words are just tested, which avoids creating a bound method.
    ox_load_method_protected(obj, ox_obj_str_get_qstr(name), dest, false);
    return ox_obj_new_bool(dest[0] != OX_OBJ_NULL);
}

// Hands out the running thread's own dictionary, not a copy, so changes made through the result
// are changes to the namespace itself. locals() works the same way.
ox_obj_t builtin_globals() { return OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)); }
ox_obj_t builtin_locals() { return OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)); }

ox_obj_t builtin_isinstance(ox_obj_t obj, ox_obj_t classinfo) {
    // An instance test is a subclass test on the object's type, so both built-ins share one set of
    // rules for classinfo.
    return ox_obj_is_subclass(OX_OBJ_FROM_PTR(ox_obj_get_type(obj)), classinfo);
}

ox_obj_t builtin_issubclass(ox_obj_t cls, ox_obj_t classinfo) {
    if (!ox_obj_is_type(cls, &ox_type_type)) {
        ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return ox_obj_is_subclass(cls, classinfo);
}

// Whether loading attributes for dir() may swallow this exception: ordinary
// errors yes; an interrupt, a reload request, an exit or an exhausted heap
// must reach the program.
bool dir_may_swallow(ox_obj_t exc) {
    // KeyboardInterrupt and SystemExit do not derive from Exception, so the first test already
    // lets them through. MemoryError does derive from it and has to be excluded by name.
    return ox_obj_exception_match(exc, &ox_type_Exception) && !ox_obj_exception_match(exc, &ox_type_MemoryError);
}

// Loads attr of obj for dir(); answers whether it exists.
bool dir_has_attr(ox_obj_t obj, qstr attr, ox_obj_t *dest) {
    nlr_buf_t nlr;
    // nlr_push returns 0 when the handler is set up; an exception raised during the load comes
    // back to this point with a non-zero result. The normal path must pop the handler before
    // returning, because nlr lives on this frame.
    if (nlr_push(&nlr) == 0) {
        ox_load_method_maybe(obj, attr, dest);
        nlr_pop();
        return dest[0] != OX_OBJ_NULL;
    }
    // Errors that must not be hidden are raised again with the same exception object. Any other
    // error makes the attribute count as absent, so one failing attribute does not end the
    // listing.
    if (!dir_may_swallow(nlr.ret_val)) {
        nlr_jump(nlr.ret_val);
    }
    return false;
}

size_t qstr_total_count() {
    // The newest pool records how many strings the earlier pools hold, so adding its own length
    // gives one past the highest id in use.
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

ox_obj_t dir_of(ox_obj_t obj) {
    ox_obj_t dest[2];
    // A __dir__ method is used only when it comes with a self to call it on. Without one the code
    // falls back to the scan below.
    if (dir_has_attr(obj, OX_QSTR___dir__, dest) && dest[1] != OX_OBJ_NULL) {
        return ox_call_method_n_kw(0, 0, dest);
    }
    ox_obj_t names = ox_obj_new_list(0, nullptr);
    // The pools may grow while attributes load; ids only ever get added.
    for (qstr q = 2; q < qstr_total_count(); q++) {
        if (q != OX_QSTR___dir__ && dir_has_attr(obj, q, dest)) {
            ox_obj_list_append(names, OX_OBJ_NEW_QSTR(q));
        }
    }
    return names;
}

ox_obj_t builtin_dir(size_t n_args, const ox_obj_t *args) {
    if (n_args == 1) {
        return dir_of(args[0]);
    }
    // Without an argument the names come straight from the current local namespace, in table order
    // and unsorted. Only live slots are taken, since a hash map can have gaps.
    ox_map_t *locals = &OX_STATE_THREAD(dict_locals)->map;
    ox_obj_t names = ox_obj_new_list(0, nullptr);
    for (size_t i = 0; i < locals->alloc; i++) {
        if (ox_map_slot_is_filled(locals, i)) {
            ox_obj_list_append(names, locals->table[i].key);
        }
    }
    return names;
}

// ---------------------------------------------------------------------------
// Characters.

ox_obj_t builtin_chr(ox_obj_t code_in) {
    ox_int_t code = ox_obj_get_int(code_in);
    if (code < 0 || code > 0x10FFFF) {
        ox_raise_ValueError(OX_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    char utf8[4];
    size_t len;
    if (code < 0x80) {
        utf8[0] = char(code);
        len = 1;
    } else if (code < 0x800) {
        // Two bytes carry 5 + 6 bits. U+00E9 splits into 3 and 0x29, which gives C3 A9.
        utf8[0] = char(0xC0 | (code >> 6));
        utf8[1] = char(0x80 | (code & 0x3F));
        len = 2;
    } else if (code < 0x10000) {
        // Three bytes carry 4 + 6 + 6 bits. U+20AC splits into 2, 2 and 0x2C, which gives E2 82
        // AC.
        utf8[0] = char(0xE0 | (code >> 12));
        utf8[1] = char(0x80 | ((code >> 6) & 0x3F));
        utf8[2] = char(0x80 | (code & 0x3F));
        len = 3;
    } else {
        // Four bytes carry 3 + 6 + 6 + 6 bits, enough for the limit checked above. U+1F600 gives
        // F0 9F 98 80.
        utf8[0] = char(0xF0 | (code >> 18));
        utf8[1] = char(0x80 | ((code >> 12) & 0x3F));
        utf8[2] = char(0x80 | ((code >> 6) & 0x3F));
        utf8[3] = char(0x80 | (code & 0x3F));
        len = 4;
    }
    // The character is interned, so repeated calls with the same code yield the same string word.
    return OX_OBJ_NEW_QSTR(qstr_from_strn(utf8, len));
}

// The code point of the one UTF-8 character in data[0 .. len-1], or -1 when
// the text is not exactly one character.
ox_int_t single_code_point(const uint8_t *data, size_t len) {
    if (len == 0) {
        return -1;
    }
    // The first byte tells how long the character is. This expects data to begin at a character
    // boundary: a continuation byte in first place would be taken for the start of a two-byte
    // character.
    size_t need = data[0] < 0x80 ? 1 : data[0] < 0xE0 ? 2 : data[0] < 0xF0 ? 3 : 4;
    if (need != len) {
        return -1;
    }
    // Strips the length marker from the first byte: the mask is 0x1F, 0x0F or 0x07 for two, three
    // or four bytes. For E2 82 AC the value goes from 2 to 0x82 to 0x20AC as the loop adds six
    // bits at a time.
    ox_int_t code = need == 1 ? data[0] : data[0] & (0x7F >> need);
    for (size_t i = 1; i < len; i++) {
        code = (code << 6) | (data[i] & 0x3F);
    }
    return code;
}

size_t utf8_char_count(const uint8_t *data, size_t len) {
    size_t count = 0;
    for (size_t i = 0; i < len; i++) {
        // Continuation bytes have the form 10xxxxxx; counting the bytes that do not gives the
        // number of characters.
        count += (data[i] & 0xC0) != 0x80;
    }
    return count;
}

ox_obj_t builtin_ord(ox_obj_t c) {
    size_t len;
    size_t length_seen;
    if (ox_obj_is_str(c)) {
        const auto *data = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data(c, &len));
        ox_int_t code = single_code_point(data, len);
        if (code >= 0) {
            return OX_OBJ_NEW_SMALL_INT(code);
        }
        // The error reports characters rather than bytes, so a two-letter string with one accented
        // letter is reported as length 2 although it takes three bytes.
        length_seen = utf8_char_count(data, len);
    } else {
        // Anything else must offer a readable buffer. A single byte gives its own value, so
        // ord(b"A") is 65; here the length in the error is in bytes.
        ox_buffer_info_t info;
        ox_get_buffer_raise(c, &info, OX_BUFFER_READ);
        if (info.len == 1) {
            return OX_OBJ_NEW_SMALL_INT(static_cast<const uint8_t *>(info.buf)[0]);
        }
        length_seen = info.len;
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                            int(length_seen));
}

// ---------------------------------------------------------------------------
// Console.

// The text of a print option: None (or absent) gives the default.
const char *print_option_text(ox_obj_t value, const char *default_text, size_t *len) {
    if (value == ox_const_none) {
        *len = std::strlen(default_text);
        return default_text;
    }
    // The length is returned beside the pointer, so a separator or ending may contain zero bytes.
    return ox_obj_str_get_data(value, len);
}

ox_obj_t builtin_print(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_sep, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_end, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_flush, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
        {OX_QSTR_file, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(0, nullptr, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    size_t sep_len;
    size_t end_len;
    const char *sep = print_option_text(vals[0].u_obj, " ", &sep_len);
    const char *end = print_option_text(vals[1].u_obj, "\n", &end_len);
    ox_obj_t file = vals[3].u_obj == ox_const_none ? OX_OBJ_FROM_PTR(&ox_sys_stdout_obj) : vals[3].u_obj;
    (void)ox_get_stream_raise(file, OX_STREAM_OP_WRITE);
    ox_print_t print = {OX_OBJ_TO_PTR(file), ox_stream_write_adaptor};
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            ox_print_strn(&print, sep, sep_len, 0, ' ', 0);
        }
        ox_obj_print_helper(&print, args[i], PRINT_STR);
    }
    // Written even when there are no items, which is why a bare print() still ends the line. The
    // flush comes after it, so the ending is flushed too.
    ox_print_strn(&print, end, end_len, 0, ' ', 0);
    if (vals[2].u_bool) {
        ox_stream_flush(file);
    }
    return ox_const_none;
}

// The prompt's echo of an expression statement's value.
ox_obj_t builtin___repl_print__(ox_obj_t value) {
    // None is neither shown nor remembered, so a statement such as a print() call leaves the
    // previous value of _ in place.
    if (value != ox_const_none) {
        ox_obj_print_helper(&ox_sys_stdout_print, value, PRINT_REPR);
        ox_print_str(&ox_sys_stdout_print, "\n");
        // The constant builtins table cannot be written, so _ goes into the override dictionary.
        // Storing comes after printing: if the representation raises, the old _ remains.
        ox_obj_dict_store(OX_OBJ_FROM_PTR(ox_module_builtins_override_dict()), OX_OBJ_NEW_QSTR(OX_QSTR__),
                          value);
    }
    return ox_const_none;
}

constexpr int CHAR_CTRL_D = 0x04;

// input([prompt]): one line read with the console's line editor (never
// auto-indented: the buffer starts empty). A line feed ends the line as a
// carriage return does, and so does Ctrl-D after some text (as at the end of
// a piped input); Ctrl-D on an empty line raises EOFError, Ctrl-C
// KeyboardInterrupt. The other control keys that the editor hands back on an
// empty line are ignored.
int input_key(const vstr_t *line) {
    int c = ox_hal_stdin_rx_chr();
    if (c == '\n' || (c == CHAR_CTRL_D && line->len > 0)) {
        return '\r';
    }
    return c;
}

ox_obj_t builtin_input(size_t n_args, const ox_obj_t *args) {
    if (n_args == 1) {
        // The prompt may be any object, not just a string; it is shown in its str() form.
        ox_obj_print_helper(&ox_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    // The editor works on the same buffer that input_key looks at, which is how a Ctrl-D can be
    // judged by whether text has been typed so far.
    readline_init(&line, "");
    for (;;) {
        int ret = readline_process_char(input_key(&line));
        if (ret == READLINE_ENTERED) {
            return str_from_vstr(&line);
        }
        if (ret == READLINE_CTRL_C) {
            // Moves the terminal to a fresh line before the exception leaves, so later output does
            // not continue on the abandoned input.
            ox_hal_stdout_tx_str("\r\n");
            nlr_raise(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
        }
        if (ret == READLINE_CTRL_D) {
            nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

ox_obj_t ox_obj_is_subclass(ox_obj_t object, ox_obj_t classinfo) {
    size_t n;
    ox_obj_t *items;
    if (ox_obj_is_type(classinfo, &ox_type_type)) {
        n = 1;
        // A single class is treated as a one-item list by pointing at the parameter itself, which
        // is valid for the length of this call.
        items = &classinfo;
    } else if (ox_obj_is_type(classinfo, &ox_type_tuple)) {
        ox_obj_tuple_get(classinfo, &n, &items);
    } else {
        ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    // Items are checked as they are reached, so (int, 3) answers True for an int without looking
    // at the 3, while (3, int) raises. An empty tuple gives False, and a tuple nested inside a
    // tuple is refused.
    for (size_t i = 0; i < n; i++) {
        if (!ox_obj_is_type(items[i], &ox_type_type)) {
            ox_raise_TypeError(OX_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
        // object matches every class without a search through its bases.
        if (items[i] == OX_OBJ_FROM_PTR(&ox_type_object) || ox_obj_is_subclass_fast(object, items[i])) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

ox_obj_dict_t *ox_module_builtins_override_dict() {
    // Created on first use and then kept in the VM state, so all callers share one dictionary. It
    // holds the names that cannot go into the constant table.
    if (OX_STATE_VM(builtins_override) == OX_OBJ_NULL) {
        OX_STATE_VM(builtins_override) = ox_obj_new_dict(1);
    }
    return OX_OBJ_TO_PTR<ox_obj_dict_t>(OX_STATE_VM(builtins_override));
}

// These objects carry the argument limits: an exact count, a minimum and maximum, or a minimum
// with keywords allowed. The functions above rely on them when they read args[0] or args[1]
// without a check, so a limit and its function must change together.
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_abs_obj, builtin_abs);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_all_obj, builtin_all);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_any_obj, builtin_any);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_bin_obj, builtin_bin);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_callable_obj, builtin_callable);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_chr_obj, builtin_chr);
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_delattr_obj, builtin_delattr);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_dir_obj, 0, 1, builtin_dir);
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_divmod_obj, builtin_divmod);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_getattr_obj, 2, 3, builtin_getattr);
OX_DEFINE_CONST_FUN_OBJ_3(ox_builtin_setattr_obj, builtin_setattr);
OX_DEFINE_CONST_FUN_OBJ_0(ox_builtin_globals_obj, builtin_globals);
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_hasattr_obj, builtin_hasattr);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_hash_obj, builtin_hash);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_hex_obj, builtin_hex);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_id_obj, builtin_id);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_input_obj, 0, 1, builtin_input);
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_isinstance_obj, builtin_isinstance);
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_issubclass_obj, builtin_issubclass);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_iter_obj, builtin_iter);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_len_obj, builtin_len);
OX_DEFINE_CONST_FUN_OBJ_0(ox_builtin_locals_obj, builtin_locals);
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_max_obj, 1, builtin_max);
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_min_obj, 1, builtin_min);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_next_obj, 1, 2, builtin_next);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_oct_obj, builtin_oct);
// Here the function comes from the file system layer; the object just makes it available as a
// built-in.
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_open_obj, 0, ox_vfs_open);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_ord_obj, builtin_ord);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_pow_obj, 2, 3, builtin_pow);
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_print_obj, 0, builtin_print);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_repr_obj, builtin_repr);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_round_obj, 1, 2, builtin_round);
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_sorted_obj, 1, builtin_sorted);
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_sum_obj, 1, 2, builtin_sum);
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin___repl_print___obj, builtin___repl_print__);

// ---------------------------------------------------------------------------
// The builtins namespace. Types and functions of other parts of the firmware
// join this table as they are added.

namespace {

// The trailing comma belongs to the macro because the exception list places its rows one after
// another with nothing between them.
#define OX_BUILTIN_EXCEPTION_ENTRY(name) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&ox_type_##name)},

// Keys must be written with OX_ROM_QSTR: the dictionary built from this table promises that every
// key is an interned-string word.
const ox_rom_map_elem_t builtins_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_builtins)},
    {OX_ROM_QSTR(OX_QSTR___build_class__), OX_ROM_PTR(&ox_builtin___build_class___obj)},
    {OX_ROM_QSTR(OX_QSTR___import__), OX_ROM_PTR(&ox_builtin___import___obj)},
    {OX_ROM_QSTR(OX_QSTR___repl_print__), OX_ROM_PTR(&ox_builtin___repl_print___obj)},

    // Types.
    {OX_ROM_QSTR(OX_QSTR_bool), OX_ROM_PTR(&ox_type_bool)},
    {OX_ROM_QSTR(OX_QSTR_bytes), OX_ROM_PTR(&ox_type_bytes)},
    {OX_ROM_QSTR(OX_QSTR_bytearray), OX_ROM_PTR(&ox_type_bytearray)},
    {OX_ROM_QSTR(OX_QSTR_complex), OX_ROM_PTR(&ox_type_complex)},
    {OX_ROM_QSTR(OX_QSTR_dict), OX_ROM_PTR(&ox_type_dict)},
    {OX_ROM_QSTR(OX_QSTR_enumerate), OX_ROM_PTR(&ox_type_enumerate)},
    {OX_ROM_QSTR(OX_QSTR_filter), OX_ROM_PTR(&ox_type_filter)},
    {OX_ROM_QSTR(OX_QSTR_float), OX_ROM_PTR(&ox_type_float)},
    {OX_ROM_QSTR(OX_QSTR_frozenset), OX_ROM_PTR(&ox_type_frozenset)},
    {OX_ROM_QSTR(OX_QSTR_int), OX_ROM_PTR(&ox_type_int)},
    {OX_ROM_QSTR(OX_QSTR_list), OX_ROM_PTR(&ox_type_list)},
    {OX_ROM_QSTR(OX_QSTR_map), OX_ROM_PTR(&ox_type_map)},
    {OX_ROM_QSTR(OX_QSTR_memoryview), OX_ROM_PTR(&ox_type_memoryview)},
    {OX_ROM_QSTR(OX_QSTR_object), OX_ROM_PTR(&ox_type_object)},
    {OX_ROM_QSTR(OX_QSTR_property), OX_ROM_PTR(&ox_type_property)},
    {OX_ROM_QSTR(OX_QSTR_range), OX_ROM_PTR(&ox_type_range)},
    {OX_ROM_QSTR(OX_QSTR_reversed), OX_ROM_PTR(&ox_type_reversed)},
    {OX_ROM_QSTR(OX_QSTR_set), OX_ROM_PTR(&ox_type_set)},
    {OX_ROM_QSTR(OX_QSTR_slice), OX_ROM_PTR(&ox_type_slice)},
    {OX_ROM_QSTR(OX_QSTR_str), OX_ROM_PTR(&ox_type_str)},
    {OX_ROM_QSTR(OX_QSTR_super), OX_ROM_PTR(&ox_type_super)},
    {OX_ROM_QSTR(OX_QSTR_tuple), OX_ROM_PTR(&ox_type_tuple)},
    {OX_ROM_QSTR(OX_QSTR_type), OX_ROM_PTR(&ox_type_type)},
    {OX_ROM_QSTR(OX_QSTR_zip), OX_ROM_PTR(&ox_type_zip)},
    {OX_ROM_QSTR(OX_QSTR_classmethod), OX_ROM_PTR(&ox_type_classmethod)},
    {OX_ROM_QSTR(OX_QSTR_staticmethod), OX_ROM_PTR(&ox_type_staticmethod)},

    // Constants.
    {OX_ROM_QSTR(OX_QSTR_Ellipsis), OX_ROM_PTR(&ox_const_ellipsis_obj)},
    {OX_ROM_QSTR(OX_QSTR_NotImplemented), OX_ROM_PTR(&ox_const_notimplemented_obj)},

    // Functions.
    {OX_ROM_QSTR(OX_QSTR_abs), OX_ROM_PTR(&ox_builtin_abs_obj)},
    {OX_ROM_QSTR(OX_QSTR_all), OX_ROM_PTR(&ox_builtin_all_obj)},
    {OX_ROM_QSTR(OX_QSTR_any), OX_ROM_PTR(&ox_builtin_any_obj)},
    {OX_ROM_QSTR(OX_QSTR_bin), OX_ROM_PTR(&ox_builtin_bin_obj)},
    {OX_ROM_QSTR(OX_QSTR_callable), OX_ROM_PTR(&ox_builtin_callable_obj)},
    {OX_ROM_QSTR(OX_QSTR_chr), OX_ROM_PTR(&ox_builtin_chr_obj)},
    {OX_ROM_QSTR(OX_QSTR_compile), OX_ROM_PTR(&ox_builtin_compile_obj)},
    {OX_ROM_QSTR(OX_QSTR_delattr), OX_ROM_PTR(&ox_builtin_delattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_dir), OX_ROM_PTR(&ox_builtin_dir_obj)},
    {OX_ROM_QSTR(OX_QSTR_divmod), OX_ROM_PTR(&ox_builtin_divmod_obj)},
    {OX_ROM_QSTR(OX_QSTR_eval), OX_ROM_PTR(&ox_builtin_eval_obj)},
    {OX_ROM_QSTR(OX_QSTR_exec), OX_ROM_PTR(&ox_builtin_exec_obj)},
    {OX_ROM_QSTR(OX_QSTR_getattr), OX_ROM_PTR(&ox_builtin_getattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_setattr), OX_ROM_PTR(&ox_builtin_setattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_globals), OX_ROM_PTR(&ox_builtin_globals_obj)},
    {OX_ROM_QSTR(OX_QSTR_hasattr), OX_ROM_PTR(&ox_builtin_hasattr_obj)},
    {OX_ROM_QSTR(OX_QSTR_hash), OX_ROM_PTR(&ox_builtin_hash_obj)},
    {OX_ROM_QSTR(OX_QSTR_help), OX_ROM_PTR(&ox_builtin_help_obj)},
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&ox_builtin_hex_obj)},
    {OX_ROM_QSTR(OX_QSTR_id), OX_ROM_PTR(&ox_builtin_id_obj)},
    {OX_ROM_QSTR(OX_QSTR_input), OX_ROM_PTR(&ox_builtin_input_obj)},
    {OX_ROM_QSTR(OX_QSTR_isinstance), OX_ROM_PTR(&ox_builtin_isinstance_obj)},
    {OX_ROM_QSTR(OX_QSTR_issubclass), OX_ROM_PTR(&ox_builtin_issubclass_obj)},
    {OX_ROM_QSTR(OX_QSTR_iter), OX_ROM_PTR(&ox_builtin_iter_obj)},
    {OX_ROM_QSTR(OX_QSTR_len), OX_ROM_PTR(&ox_builtin_len_obj)},
    {OX_ROM_QSTR(OX_QSTR_locals), OX_ROM_PTR(&ox_builtin_locals_obj)},
    {OX_ROM_QSTR(OX_QSTR_max), OX_ROM_PTR(&ox_builtin_max_obj)},
    {OX_ROM_QSTR(OX_QSTR_min), OX_ROM_PTR(&ox_builtin_min_obj)},
    {OX_ROM_QSTR(OX_QSTR_next), OX_ROM_PTR(&ox_builtin_next_obj)},
    {OX_ROM_QSTR(OX_QSTR_oct), OX_ROM_PTR(&ox_builtin_oct_obj)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&ox_builtin_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_ord), OX_ROM_PTR(&ox_builtin_ord_obj)},
    {OX_ROM_QSTR(OX_QSTR_pow), OX_ROM_PTR(&ox_builtin_pow_obj)},
    {OX_ROM_QSTR(OX_QSTR_print), OX_ROM_PTR(&ox_builtin_print_obj)},
    {OX_ROM_QSTR(OX_QSTR_repr), OX_ROM_PTR(&ox_builtin_repr_obj)},
    {OX_ROM_QSTR(OX_QSTR_round), OX_ROM_PTR(&ox_builtin_round_obj)},
    {OX_ROM_QSTR(OX_QSTR_sorted), OX_ROM_PTR(&ox_builtin_sorted_obj)},
    {OX_ROM_QSTR(OX_QSTR_sum), OX_ROM_PTR(&ox_builtin_sum_obj)},

    // Exceptions.
    OX_FOR_EACH_EXCEPTION_TYPE(OX_BUILTIN_EXCEPTION_ENTRY)
};

#undef OX_BUILTIN_EXCEPTION_ENTRY

}  // namespace

// Takes the entry count from the array itself, so a new row needs no other change. The resulting
// map is fixed and admits plain lookups only.
OX_DEFINE_CONST_DICT(ox_module_builtins_globals, builtins_globals_table);
OX_DEFINE_CONST_MODULE(ox_module_builtins, ox_module_builtins_globals);
