// Named tuples: the type made by collections.namedtuple, its constructor,
// field access by name and printing.
//
// Instances have the tuple layout, so length, hashing, comparison and
// iteration are the tuple's own handlers. Indexing and the two tuple methods
// read the items here directly: the tuple's versions accept only exact
// tuples and instances of classes derived from them.

#include "py/objnamedtuple.h"

#include "py/misc.h"
#include "py/objattrtuple.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"

namespace {

const ox_obj_namedtuple_type_t *namedtuple_type_of(ox_const_obj_t o) {
    return reinterpret_cast<const ox_obj_namedtuple_type_t *>(ox_obj_get_type(o));
}

ox_obj_tuple_t *tuple_of(ox_obj_t o) { return OX_OBJ_TO_PTR<ox_obj_tuple_t>(o); }

// Fills the slot of each keyword argument; each must name a field that no
// positional argument filled.
void fill_keyword_fields(const ox_obj_namedtuple_type_t *type, ox_obj_tuple_t *tuple, size_t n_kw,
                         const ox_obj_t *kw) {
    for (size_t i = 0; i < n_kw; i++) {
        qstr name = ox_obj_str_get_qstr(kw[2 * i]);
        ox_int_t field = ox_obj_namedtuple_find_field(type, name);
        if (field < 0) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        if (tuple->items[field] != OX_OBJ_NULL) {
            ox_raise_TypeError_varg(OX_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        tuple->items[field] = kw[2 * i + 1];
    }
}

// Exactly n_fields arguments in all; since every argument fills a distinct
// slot, all slots are filled at the end. The tuple is allocated directly
// (not through ox_obj_new_tuple) because a type of no fields must still
// not hand out the shared empty tuple with a new type word.
ox_obj_t namedtuple_make_new(const ox_obj_type_t *type_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const auto *type = reinterpret_cast<const ox_obj_namedtuple_type_t *>(type_in);
    size_t n = type->n_fields;
    if (n_args + n_kw != n) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(n), static_cast<int>(n_args + n_kw));
    }
    auto *tuple = static_cast<ox_obj_tuple_t *>(
        ox_obj_malloc_helper(m_array_bytes(n + 2, sizeof(ox_obj_t)), type_in));
    tuple->len = n;
    for (size_t i = 0; i < n_args; i++) {
        tuple->items[i] = args[i];
    }
    fill_keyword_fields(type, tuple, n_kw, args + n_args);
    return OX_OBJ_FROM_PTR(tuple);
}

}  // namespace

void ox_obj_namedtuple_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    const ox_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    ox_printf(print, "%q", static_cast<qstr>(type->type.name));
    ox_obj_attrtuple_print_helper(print, type->fields, tuple_of(self_in));
}

namespace {

ox_obj_t namedtuple_count(ox_obj_t self_in, ox_obj_t value) {
    const ox_obj_tuple_t *self = tuple_of(self_in);
    return ox_seq_count_obj(self->items, self->len, value);
}
OX_DEFINE_CONST_FUN_OBJ_2(namedtuple_count_obj, namedtuple_count);

ox_obj_t namedtuple_index(size_t n_args, const ox_obj_t *args) {
    const ox_obj_tuple_t *self = tuple_of(args[0]);
    return ox_seq_index_obj(self->items, self->len, n_args, args);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(namedtuple_index_obj, 2, 4, namedtuple_index);

}  // namespace

// Fields by name, then the tuple methods; anything else goes on to the
// generic lookup. Fields are read-only.
void ox_obj_namedtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        ox_raise_AttributeError(OX_ERROR_TEXT("can't set attribute"));
    }
    ox_int_t field = ox_obj_namedtuple_find_field(namedtuple_type_of(self_in), attr);
    if (field >= 0) {
        dest[0] = tuple_of(self_in)->items[field];
    } else if (attr == OX_QSTR_count || attr == OX_QSTR_index) {
        dest[0] = OX_OBJ_FROM_PTR(attr == OX_QSTR_count ? static_cast<const void *>(&namedtuple_count_obj)
                                                        : static_cast<const void *>(&namedtuple_index_obj));
        dest[1] = self_in;
    } else {
        dest[1] = OX_OBJ_SENTINEL;
    }
}

// Loads only; a slice gives a plain tuple.
ox_obj_t ox_obj_namedtuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;
    }
    const ox_obj_tuple_t *self = tuple_of(self_in);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t bound;
        if (!ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        return ox_obj_new_tuple(static_cast<size_t>(bound.stop - bound.start), self->items + bound.start);
    }
    return self->items[ox_get_index(&ox_type_tuple, self->len, index, false)];
}

namespace {

// Commas separate field names as white space does: a name can never hold
// one, and "x, y" is the usual way of writing two fields.
bool is_field_separator(uint8_t c) { return c == ',' || unichar_isspace(c); }

// The field names in one string (counted when out is null).
size_t split_fields(ox_obj_t text, qstr *out) {
    size_t len;
    const char *data = ox_obj_str_get_data(text, &len);
    size_t n = 0;
    size_t i = 0;
    while (i < len) {
        if (is_field_separator(static_cast<uint8_t>(data[i]))) {
            i++;
            continue;
        }
        size_t start = i;
        while (i < len && !is_field_separator(static_cast<uint8_t>(data[i]))) {
            i++;
        }
        if (out != nullptr) {
            out[n] = qstr_from_strn(data + start, i - start);
        }
        n++;
    }
    return n;
}

ox_obj_t field_sequence(ox_obj_t fields) {
    if (ox_obj_is_type(fields, &ox_type_list) || ox_obj_is_tuple_compatible(fields)) {
        return fields;
    }
    return OX_OBJ_TYPE_GET_SLOT(&ox_type_tuple, OX_SLOT_MAKE_NEW).make_new(&ox_type_tuple, 1, 0, &fields);
}

ox_obj_t collections_namedtuple(ox_obj_t name_in, ox_obj_t fields_in) {
    qstr name = ox_obj_str_get_qstr(name_in);
    ox_obj_namedtuple_type_t *type;
    if (ox_obj_is_str(fields_in)) {
        size_t n = split_fields(fields_in, nullptr);
        type = ox_obj_new_namedtuple_base(n, nullptr);
        split_fields(fields_in, type->fields);
    } else {
        size_t n;
        ox_obj_t *items;
        ox_obj_get_array(field_sequence(fields_in), &n, &items);
        type = ox_obj_new_namedtuple_base(n, nullptr);
        for (size_t i = 0; i < n; i++) {
            type->fields[i] = ox_obj_str_get_qstr(items[i]);
        }
    }
    type->type.name = static_cast<uint16_t>(name);
    return OX_OBJ_FROM_PTR(type);
}

}  // namespace

OX_DEFINE_CONST_FUN_OBJ_2(ox_collections_namedtuple_obj, collections_namedtuple);

ox_int_t ox_obj_namedtuple_find_field(const ox_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == name) {
            return static_cast<ox_int_t>(i);
        }
    }
    return -1;
}

// Equality with any tuple-shaped operand (a plain tuple included) goes to
// the tuple's comparison, which accepts every tuple-compatible operand.
ox_obj_namedtuple_type_t *ox_obj_new_namedtuple_base(size_t n_fields, const qstr *fields) {
    auto *type = m_new_obj_var<ox_obj_namedtuple_type_t>(n_fields, sizeof(qstr));
    const ox_obj_type_t *tuple = &ox_type_tuple;
    type->type = ox_type_record(
        OX_QSTR_tuple, OX_TYPE_FLAG_EQ_ANY_TYPE, ox_slot_make_new(namedtuple_make_new),
        ox_slot_print(ox_obj_namedtuple_print), ox_slot_unary_op(OX_OBJ_TYPE_GET_SLOT(tuple, OX_SLOT_UNARY_OP).unary_op),
        ox_slot_binary_op(OX_OBJ_TYPE_GET_SLOT(tuple, OX_SLOT_BINARY_OP).binary_op),
        ox_slot_attr(ox_obj_namedtuple_attr), ox_slot_subscr(ox_obj_namedtuple_subscr), ox_slot_getiter(ox_obj_tuple_getiter),
        ox_slot_parent(tuple));
    type->n_fields = n_fields;
    if (fields != nullptr) {
        std::memcpy(type->fields, fields, n_fields * sizeof(qstr));
    }
    return type;
}
