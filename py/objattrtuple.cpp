// Attribute tuples: a tuple with a hidden trailing pointer to its field names.
// Everything but printing and attribute reads is the tuple's own behaviour.
#include "py/objattrtuple.h"

#include "py/objtuple.h"

#include "py/misc.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Builds, prints and reads tuples whose field names sit behind one extra word at items[len].
// ox_obj_new_attrtuple writes that word, and fields_of reads it back for printing and attribute
// lookup. The word lies outside `len`, so the borrowed tuple operations do not count it as an
// item.
const qstr *fields_of(const ox_obj_tuple_t *self) {
    return reinterpret_cast<const qstr *>(self->items[self->len]);
}

void attrtuple_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_tuple_t>(self_in);
    ox_obj_attrtuple_print_helper(print, fields_of(self), self);
}

// A load arrives with dest[0] null. A match fills it with the item, and an unknown name leaves it
// null, which tells the caller nothing was found. Names are interned, so comparing ids is enough.
void attrtuple_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // read-only
    }
    const auto *self = OX_OBJ_TO_PTR<const ox_obj_tuple_t>(self_in);
    const qstr *fields = fields_of(self);
    for (size_t i = 0; i < self->len; i++) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

// Constant tuples are read through the ordinary tuple struct, so both layouts must agree from the
// items onward.
static_assert(offsetof(ox_rom_obj_attrtuple_t<1>, items) == offsetof(ox_obj_tuple_t, items));
// With three items, items[3] must land exactly on `fields`, or fields_of would read the wrong
// word.
static_assert(offsetof(ox_rom_obj_attrtuple_t<3>, fields) == offsetof(ox_obj_tuple_t, items) + 3 * sizeof(ox_obj_t));

}  // namespace

// Takes the names as an argument rather than from the hidden word, so `o` may be a tuple without
// one; `fields` needs at least o->len entries.
void ox_obj_attrtuple_print_helper(const ox_print_t *print, const qstr *fields, const ox_obj_tuple_t *o) {
    ox_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_printf(print, "%q=", fields[i]);
        ox_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    ox_print_str(print, ")");
}

ox_obj_t ox_obj_new_attrtuple(const qstr *fields, size_t n, const ox_obj_t *items) {
    // One slot more than n: a tuple of 3 items gets 4 words after its header.
    auto *o = static_cast<ox_obj_tuple_t *>(m_malloc(sizeof(ox_obj_tuple_t) + (n + 1) * sizeof(ox_obj_t)));
    o->base.type = &ox_type_attrtuple;
    o->len = n;
    for (size_t i = 0; i < n; i++) {
        o->items[i] = items[i];
    }
    // Only the pointer is stored, so the name array must outlive the tuple.
    o->items[n] = OX_OBJ_FROM_PTR(fields);
    return OX_OBJ_FROM_PTR(o);
}

// Equality accepts any other type so that a plain tuple compares item by item.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_attrtuple, OX_QSTR_tuple, OX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, ox_slot_print(attrtuple_print),
                         ox_slot_unary_op(ox_obj_tuple_unary_op), ox_slot_binary_op(ox_obj_tuple_binary_op),
                         ox_slot_attr(attrtuple_attr), ox_slot_subscr(ox_obj_tuple_subscr),
                         ox_slot_getiter(ox_obj_tuple_getiter));
