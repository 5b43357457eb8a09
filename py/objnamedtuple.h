// Named tuples: tuple types made at run time whose items are also read by
// field name.
//
// Invariant: a named-tuple type is a heap type record with exactly eight
// slots, followed by n_fields and the interned names of the fields; its
// parent is `tuple`, its iter slot the tuple's get-iterator, and its
// instances are plain tuple records whose type word points at it.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objtuple.h"

inline constexpr size_t OX_NAMEDTUPLE_N_SLOTS = 8;

struct ox_obj_namedtuple_type_t {
    ox_obj_type_storage_t<OX_NAMEDTUPLE_N_SLOTS> type;
    size_t n_fields;
    qstr fields[];
};

// The handlers every named-tuple type shares.
void ox_obj_namedtuple_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind);
void ox_obj_namedtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest);
ox_obj_t ox_obj_namedtuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value);

// A constant named-tuple type of a library module (time.struct_time), laid
// out as ox_obj_namedtuple_type_t with its N field names, and its own
// constructor. Reached as a type through ox_rom_namedtuple_type().
template <size_t N> struct ox_rom_namedtuple_type_t {
    ox_obj_type_storage_t<OX_NAMEDTUPLE_N_SLOTS> type;
    size_t n_fields;
    qstr fields[N];
};
template <size_t N>
constexpr ox_rom_namedtuple_type_t<N> ox_rom_namedtuple_type_record(qstr name, ox_make_new_fun_t make_new,
                                                                   const qstr (&fields)[N]) {
    ox_rom_namedtuple_type_t<N> t{
        ox_type_record(name, OX_TYPE_FLAG_EQ_ANY_TYPE, ox_slot_make_new(make_new), ox_slot_print(ox_obj_namedtuple_print),
                       ox_slot_unary_op(ox_obj_tuple_unary_op), ox_slot_binary_op(ox_obj_tuple_binary_op),
                       ox_slot_attr(ox_obj_namedtuple_attr), ox_slot_subscr(ox_obj_namedtuple_subscr),
                       ox_slot_getiter(ox_obj_tuple_getiter), ox_slot_parent(&ox_type_tuple)),
        N,
        {}};
    for (size_t i = 0; i < N; i++) {
        t.fields[i] = fields[i];
    }
    return t;
}
template <size_t N> const ox_obj_type_t *ox_rom_namedtuple_type(const ox_rom_namedtuple_type_t<N> &t) {
    return reinterpret_cast<const ox_obj_type_t *>(&t.type);
}

// A new named-tuple type over the fields; its name is set by the caller.
ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, const qstr *fields);
// The index of the field called `name`, or -1.
ox_int_t ox_obj_namedtuple_find_field(const ox_obj_namedtuple_type_t *type, qstr name);

// collections.namedtuple(name, fields): fields is a sequence of strings or
// one string split at white space and commas.
extern const ox_obj_fun_builtin_fixed_t ox_collections_namedtuple_obj;
