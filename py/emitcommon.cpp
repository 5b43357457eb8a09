// The tables shared by every scope of one compilation: interned strings and
// constants get small indices in order of first use, so that bytecode names
// them by index into the module context.

#include <cassert>
#include <cmath>
#include <cstring>

#include "py/emit.h"
#include "py/objlist.h"
#include "py/objtuple.h"

namespace {

// Same value and same sign: 0.0 and -0.0 are different constants.
bool same_float(ox_float_t a, ox_float_t b) { return a == b && std::signbit(a) == std::signbit(b); }

// Types are compared before values, so 1 and 1.0 stay separate constants. Tuples recurse with the
// same rule: (1, 2) does not match (1, 2.0), though their items compare equal as numbers.
bool strictly_equal(ox_obj_t a, ox_obj_t b) {
    if (a == b) {
        return true;
    }
    const ox_obj_type_t *type = ox_obj_get_type(a);
    if (type != ox_obj_get_type(b)) {
        return false;
    }
    if (type == &ox_type_tuple) {
        size_t len_a, len_b;
        ox_obj_t *items_a, *items_b;
        ox_obj_tuple_get(a, &len_a, &items_a);
        ox_obj_tuple_get(b, &len_b, &items_b);
        if (len_a != len_b) {
            return false;
        }
        for (size_t i = 0; i < len_a; i++) {
            if (!strictly_equal(items_a[i], items_b[i])) {
                return false;
            }
        }
        return true;
    }
    if (type == &ox_type_float) {
        // Floats are immediate words: equal values are equal words, and
        // the words of 0.0 and -0.0 differ.
        return false;
    }
    // Parts are compared by value and sign. A NaN part equals nothing, so two separate objects
    // holding one never match; only the identity test at the top can.
    if (type == &ox_type_complex) {
        ox_float_t real_a, imag_a, real_b, imag_b;
        ox_obj_complex_get(a, &real_a, &imag_a);
        ox_obj_complex_get(b, &real_b, &imag_b);
        return same_float(real_a, real_b) && same_float(imag_a, imag_b);
    }
    return ox_obj_equal(a, b);
}

}  // namespace

// The map and list must be ready before the source name is registered. As the first string added,
// it gets index 0, the entry reserved for it in qstr_table.
void ox_emit_common_init(ox_emit_common_t *emit_common, qstr source_file) {
    emit_common->pass = OX_PASS_SCOPE;
    emit_common->ct_cur_child = 0;
    emit_common->children = nullptr;
    ox_map_init(&emit_common->qstr_map, 0);
    emit_common->const_obj_list = ox_obj_new_list(0, nullptr);
    ox_emit_common_use_qstr(emit_common, source_file);
}

size_t ox_emit_common_use_qstr(ox_emit_common_t *emit_common, qstr qst) {
    ox_map_elem_t *elem =
        ox_map_lookup(&emit_common->qstr_map, OX_OBJ_NEW_QSTR(qst), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks a key the lookup has just added. It is already counted in used, so the
    // first string gets 0 and the second 1; later lookups return the stored number.
    if (elem->value == OX_OBJ_NULL) {
        elem->value = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(emit_common->qstr_map.used - 1));
    }
    return static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(elem->value));
}

// The index is the position in a list that only grows at its end, so indices already handed out
// stay valid. With three entries and no match, the object is appended and 3 returned.
size_t ox_emit_common_use_const_obj(ox_emit_common_t *emit_common, ox_obj_t obj) {
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(emit_common->const_obj_list, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (strictly_equal(items[i], obj)) {
            return i;
        }
    }
    ox_obj_list_append(emit_common->const_obj_list, obj);
    return len;
}

// Call this once all strings and constants are registered: the tables are sized from the current
// counts, and a later index would lie beyond them.
void ox_emit_common_fill_module_context(ox_emit_common_t *emit_common, ox_module_context_t *context) {
    ox_map_t *map = &emit_common->qstr_map;
    size_t n_obj;
    ox_obj_t *items;
    ox_obj_list_get(emit_common->const_obj_list, &n_obj, &items);
    ox_module_context_alloc_tables(context, map->used, n_obj);
    // Filled slots can lie anywhere in the map, so all allocated slots are visited. The stored
    // value, not the slot, picks the entry: a key in slot 5 with value 2 goes to qstr_table[2].
    for (size_t i = 0; i < map->alloc; i++) {
        if (ox_map_slot_is_filled(map, i)) {
            qstr q = OX_OBJ_QSTR_VALUE(map->table[i].key);
            assert(q <= UINT16_MAX);  // the table holds 16-bit ids
            size_t index = static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(map->table[i].value));
            context->constants.qstr_table[index] = static_cast<uint16_t>(q);
        }
    }
    if (n_obj != 0) {
        std::memcpy(context->constants.obj_table, items, n_obj * sizeof(ox_obj_t));
    }
}
