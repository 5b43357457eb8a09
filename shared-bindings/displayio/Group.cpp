// displayio.Group: a list-like container of layers with position, scale
// and visibility.
#include "shared-module/displayio/Group.h"

#include "py/args.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"

namespace {

// Gives Python a group that acts like a list of layers and also has a position, a scale and a
// hidden flag. Each call on an existing group first passes through group_self, which finds the
// native struct behind the Python object. Indexes and numbers are then checked and narrowed, and a
// common_hal function reads or changes the group. The layers themselves sit in the members list,
// which sorting works on directly. Index lookups take the current length first, because negative
// positions count from the end.
displayio_group_t *group_self(ox_obj_t self_in) {
    displayio_group_t *self = displayio_group_native(self_in);
    // A null result means that no native group stands behind the object, so the call ends with a
    // ValueError before the pointer is used.
    if (self == nullptr) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Must be a %q subclass."), OX_QSTR_Group);
    }
    return self;
}

ox_obj_t group_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // These name the slots of vals in the order of the rows below, so a new argument must be added
    // at the same place in both and the array size of 3 raised.
    enum { ARG_scale, ARG_x, ARG_y };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_scale, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    // A scale of 0 is refused, so the least is 1, which is also the default.
    ox_int_t scale = ox_arg_validate_int_range(vals[ARG_scale].u_int, 1, 32767, OX_QSTR_scale);
    ox_int_t x = ox_arg_validate_int_range(vals[ARG_x].u_int, INT16_MIN, INT16_MAX, OX_QSTR_x);
    ox_int_t y = ox_arg_validate_int_range(vals[ARG_y].u_int, INT16_MIN, INT16_MAX, OX_QSTR_y);
    // The three range checks come first, so a bad scale or position raises before an object
    // exists.
    auto *self = ox_obj_malloc<displayio_group_t>(type);
    common_hal_displayio_group_construct(self, uint32_t(scale), x, y);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t group_get_hidden(ox_obj_t self_in) { return ox_obj_new_bool(common_hal_displayio_group_get_hidden(group_self(self_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(group_get_hidden_obj, group_get_hidden);
ox_obj_t group_set_hidden(ox_obj_t self_in, ox_obj_t value) {
    common_hal_displayio_group_set_hidden(group_self(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_set_hidden_obj, group_set_hidden);
TV_PROPERTY(group_hidden, TV_FUN(&group_get_hidden_obj), TV_FUN(&group_set_hidden_obj));

// A scale that passed the checks is at most 32767, which fits a small int without a heap
// allocation.
ox_obj_t group_get_scale(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_scale(group_self(self_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(group_get_scale_obj, group_get_scale);
ox_obj_t group_set_scale(ox_obj_t self_in, ox_obj_t value) {
    displayio_group_t *self = group_self(self_in);
    // A value below 1, such as 0, fails here, while one above the top, such as 40000, passes this
    // line and fails at the range check that follows.
    ox_int_t scale = ox_arg_validate_int_min(ox_obj_get_int(value), 1, OX_QSTR_scale);
    scale = ox_arg_validate_int_range(scale, 1, 32767, OX_QSTR_scale);
    common_hal_displayio_group_set_scale(self, uint32_t(scale));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_set_scale_obj, group_set_scale);
TV_PROPERTY(group_scale, TV_FUN(&group_get_scale_obj), TV_FUN(&group_set_scale_obj));

ox_obj_t group_get_x(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_x(group_self(self_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(group_get_x_obj, group_get_x);
ox_obj_t group_set_x(ox_obj_t self_in, ox_obj_t value) {
    displayio_group_t *self = group_self(self_in);
    // The range check must come before the cast: 40000 would otherwise wrap to -25536 in an
    // int16_t.
    common_hal_displayio_group_set_x(self, int16_t(displayio_int_in_range(value, INT16_MIN, INT16_MAX, OX_QSTR_x)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_set_x_obj, group_set_x);
TV_PROPERTY(group_x, TV_FUN(&group_get_x_obj), TV_FUN(&group_set_x_obj));

ox_obj_t group_get_y(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_y(group_self(self_in))); }
OX_DEFINE_CONST_FUN_OBJ_1(group_get_y_obj, group_get_y);
ox_obj_t group_set_y(ox_obj_t self_in, ox_obj_t value) {
    displayio_group_t *self = group_self(self_in);
    common_hal_displayio_group_set_y(self, int16_t(displayio_int_in_range(value, INT16_MIN, INT16_MAX, OX_QSTR_y)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_set_y_obj, group_set_y);
TV_PROPERTY(group_y, TV_FUN(&group_get_y_obj), TV_FUN(&group_set_y_obj));

ox_obj_t group_append(ox_obj_t self_in, ox_obj_t layer) {
    displayio_group_t *self = group_self(self_in);
    // Appending is an insert at the current length, one past the last layer, so both share the
    // same common_hal path.
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_append_obj, group_append);

ox_obj_t group_insert(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t layer) {
    displayio_group_t *self = group_self(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    ox_int_t requested;
    // An index equal to the length is valid for an insert but names no existing layer, so it is
    // accepted before ox_get_index sees it. With 3 layers, 3 adds at the end, while -1 resolves to
    // 2 and puts the new layer before the last one.
    size_t index = ox_obj_get_int_maybe(index_in, &requested) && requested == ox_int_t(len)
                       ? len
                       : ox_get_index(self->base.type, len, index_in, false);
    common_hal_displayio_group_insert(self, index, layer);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(group_insert_obj, group_insert);

// Turns the negative result for a layer that is not in the group into a ValueError, so index and
// remove can use the result as a real position.
ox_int_t index_or_raise(displayio_group_t *self, ox_obj_t layer) {
    ox_int_t index = common_hal_displayio_group_index(self, layer);
    if (index < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("object not in sequence"));
    }
    return index;
}

ox_obj_t group_index(ox_obj_t self_in, ox_obj_t layer) {
    return OX_OBJ_NEW_SMALL_INT(index_or_raise(group_self(self_in), layer));
}
OX_DEFINE_CONST_FUN_OBJ_2(group_index_obj, group_index);

ox_obj_t group_pop(size_t n_args, const ox_obj_t *args) {
    displayio_group_t *self = group_self(args[0]);
    size_t len = common_hal_displayio_group_get_len(self);
    // Without an argument the index is -1, which resolves to the last layer: 2 in a group of 3.
    size_t index = ox_get_index(self->base.type, len, n_args > 1 ? args[1] : OX_OBJ_NEW_SMALL_INT(-1), false);
    return common_hal_displayio_group_pop(self, index);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(group_pop_obj, 1, 2, group_pop);

ox_obj_t group_remove(ox_obj_t self_in, ox_obj_t layer) {
    displayio_group_t *self = group_self(self_in);
    // The lookup runs before the pop, so a layer that is not present raises and the group stays as
    // it was. The popped object is dropped, not returned.
    common_hal_displayio_group_pop(self, size_t(index_or_raise(self, layer)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(group_remove_obj, group_remove);

ox_obj_t group_sort(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    displayio_group_t *self = group_self(pos[0]);
    // Sorts the members list itself, so the new order is the group's layer order. The positional
    // part holds only that list, and options reach the list sort through kw.
    ox_obj_t args[1] = {self->members};
    (void)n_args;
    return ox_obj_list_sort(1, args, kw);
}
OX_DEFINE_CONST_FUN_OBJ_KW(group_sort_obj, 1, group_sort);

ox_obj_t group_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    size_t len = common_hal_displayio_group_get_len(group_self(self_in));
    switch (op) {
        case OX_UNARY_OP_BOOL: return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN: return OX_OBJ_NEW_SMALL_INT(ox_int_t(len));
        // OX_OBJ_NULL tells the runtime that the operator is not supported.
        default: return OX_OBJ_NULL;
    }
}

// One function serves reading, storing and deleting, told apart by value: OX_OBJ_SENTINEL reads,
// OX_OBJ_NULL deletes, and anything else is the layer to store.
ox_obj_t group_subscr(ox_obj_t self_in, ox_obj_t index_in, ox_obj_t value) {
    displayio_group_t *self = group_self(self_in);
    // Slices are turned away before the index is resolved, for reads, stores and deletes alike.
    if (ox_obj_is_type(index_in, &ox_type_slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Slices not supported"));
    }
    size_t index = ox_get_index(self->base.type, common_hal_displayio_group_get_len(self), index_in, false);
    if (value == OX_OBJ_SENTINEL) {
        return common_hal_displayio_group_get(self, index);
    }
    if (value == OX_OBJ_NULL) {
        // del group[i] takes the same path as pop, but the removed layer is not handed back.
        common_hal_displayio_group_pop(self, index);
    } else {
        common_hal_displayio_group_set(self, index, value);
    }
    return ox_const_none;
}

const ox_rom_map_elem_t group_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&group_hidden)},
    {OX_ROM_QSTR(OX_QSTR_scale), OX_ROM_PTR(&group_scale)},
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&group_x)},
    {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&group_y)},
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&group_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_insert), OX_ROM_PTR(&group_insert_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&group_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&group_pop_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&group_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_sort), OX_ROM_PTR(&group_sort_obj)},
};
OX_DEFINE_CONST_DICT(group_locals_dict, group_locals_table);

}  // namespace

// Iteration uses the generic subscript iterator, so a for loop fetches its layers through
// group_subscr.
OX_DEFINE_CONST_OBJ_TYPE(displayio_group_type, OX_QSTR_Group, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(group_make_new), ox_slot_unary_op(group_unary_op),
                         ox_slot_subscr(group_subscr), ox_slot_getiter(ox_obj_generic_subscript_getiter),
                         ox_slot_locals_dict(&group_locals_dict));
