// gifio.OnDiskGif(filename, *, use_palette=False): the player's Python face.
#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/gifio/__init__.h"
#include "shared-bindings/util.h"
#include "shared-module/gifio/OnDiskGif.h"

namespace {

// Gives Python a GIF player: construction opens a path or takes a file object, next_frame moves
// the native player on, and read-only properties expose the bitmap, palette, sizes and timing.
// Apart from deinit and __exit__, the methods and getters first pass through live_self, so a
// player that was shut down raises instead of being used. Times arrive from the native layer as
// integers and leave as float seconds.
ox_obj_t ondiskgif_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    enum { ARG_filename, ARG_use_palette };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_filename, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_use_palette, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    ox_obj_t file = vals[ARG_filename].u_obj;
    // A str is opened for binary reading, and other objects go to the construct call as they are.
    // Unlike GifWriter, no flag records which case applied.
    if (ox_obj_is_str(file)) {
        file = ox_call_function_2(OX_OBJ_FROM_PTR(&ox_builtin_open_obj), file, OX_OBJ_NEW_QSTR(OX_QSTR_rb));
    }
    // Allocating after the open means that a path that cannot be opened raises before a player
    // object exists.
    auto *self = ox_obj_malloc<gifio_ondiskgif_t>(&gifio_ondiskgif_type);
    common_hal_gifio_ondiskgif_construct(self, file, vals[ARG_use_palette].u_bool);
    return OX_OBJ_FROM_PTR(self);
}

// Whether the player was shut down is asked of the native layer, so this code does not depend on
// which field records it.
gifio_ondiskgif_t *live_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<gifio_ondiskgif_t>(self_in);
    if (common_hal_gifio_ondiskgif_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Shared by next_frame and the three timing properties. Both operands become floats before the
// division, since integer division would turn 40 into 0 where 0.04 is wanted; 1500 gives 1.5.
ox_obj_t seconds(int32_t ms) { return ox_obj_new_float(ox_float_t(ms) / ox_float_t(1000)); }

// Python gets a time in seconds back, not the picture, which is read through the bitmap property.
// The second argument is fixed at true, so scripts cannot choose it.
ox_obj_t ondiskgif_next_frame(ox_obj_t self_in) {
    return seconds(int32_t(common_hal_gifio_ondiskgif_next_frame(live_self(self_in), true)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_next_frame_obj, ondiskgif_next_frame);

// The pointer is taken without live_self, so a second call goes to the native deinit and does not
// raise here. That matters when a with body calls deinit itself and __exit__ follows.
ox_obj_t ondiskgif_deinit(ox_obj_t self_in) {
    common_hal_gifio_ondiskgif_deinit(OX_OBJ_TO_PTR<gifio_ondiskgif_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_deinit_obj, ondiskgif_deinit);

// A player that was already shut down raises here, before the with body runs. Otherwise the player
// itself is returned, for "as" to bind.
ox_obj_t ondiskgif_enter(ox_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_enter_obj, ondiskgif_enter);

// Takes exactly self plus the three exception values. These are unused, and the None that comes
// back lets an exception from the with body propagate.
ox_obj_t ondiskgif_exit(size_t, const ox_obj_t *args) { return ondiskgif_deinit(args[0]); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ondiskgif_exit_obj, 4, 4, ondiskgif_exit);

// The result is packed as a small int, which needs no heap object. The height and frame_count
// getters do the same.
ox_obj_t ondiskgif_get_width(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_gifio_ondiskgif_get_width(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_width_obj, ondiskgif_get_width);

ox_obj_t ondiskgif_get_height(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_gifio_ondiskgif_get_height(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_height_obj, ondiskgif_get_height);

// Hands out the native layer's own object without copying it here.
ox_obj_t ondiskgif_get_bitmap(ox_obj_t self_in) { return common_hal_gifio_ondiskgif_get_bitmap(live_self(self_in)); }
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_bitmap_obj, ondiskgif_get_bitmap);

// Nothing here looks at the use_palette choice made at construction; the native getter decides
// what object is returned.
ox_obj_t ondiskgif_get_palette(ox_obj_t self_in) {
    return common_hal_gifio_ondiskgif_get_palette(live_self(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_palette_obj, ondiskgif_get_palette);

ox_obj_t ondiskgif_get_duration(ox_obj_t self_in) {
    return seconds(common_hal_gifio_ondiskgif_get_duration(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_duration_obj, ondiskgif_get_duration);

ox_obj_t ondiskgif_get_frame_count(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_gifio_ondiskgif_get_frame_count(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_frame_count_obj, ondiskgif_get_frame_count);

// The shortest and longest delays are converted like duration, so the three can be compared
// directly with the value from next_frame.
ox_obj_t ondiskgif_get_min_delay(ox_obj_t self_in) {
    return seconds(common_hal_gifio_ondiskgif_get_min_delay(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_min_delay_obj, ondiskgif_get_min_delay);

ox_obj_t ondiskgif_get_max_delay(ox_obj_t self_in) {
    return seconds(common_hal_gifio_ondiskgif_get_max_delay(live_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_max_delay_obj, ondiskgif_get_max_delay);

// These wrap the getter functions as properties, so scripts write gif.width without parentheses.
// Only a getter is given for each, which leaves them without a setter. They must precede the table
// below, which takes their addresses.
TV_PROPERTY_GETTER(ondiskgif_width, &ondiskgif_get_width_obj);
TV_PROPERTY_GETTER(ondiskgif_height, &ondiskgif_get_height_obj);
TV_PROPERTY_GETTER(ondiskgif_bitmap, &ondiskgif_get_bitmap_obj);
TV_PROPERTY_GETTER(ondiskgif_palette, &ondiskgif_get_palette_obj);
TV_PROPERTY_GETTER(ondiskgif_duration, &ondiskgif_get_duration_obj);
TV_PROPERTY_GETTER(ondiskgif_frame_count, &ondiskgif_get_frame_count_obj);
TV_PROPERTY_GETTER(ondiskgif_min_delay, &ondiskgif_get_min_delay_obj);
TV_PROPERTY_GETTER(ondiskgif_max_delay, &ondiskgif_get_max_delay_obj);

const ox_rom_map_elem_t ondiskgif_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ondiskgif_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ondiskgif_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&ondiskgif_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR_next_frame), OX_ROM_PTR(&ondiskgif_next_frame_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&ondiskgif_width)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&ondiskgif_height)},
    {OX_ROM_QSTR(OX_QSTR_bitmap), OX_ROM_PTR(&ondiskgif_bitmap)},
    {OX_ROM_QSTR(OX_QSTR_palette), OX_ROM_PTR(&ondiskgif_palette)},
    {OX_ROM_QSTR(OX_QSTR_duration), OX_ROM_PTR(&ondiskgif_duration)},
    {OX_ROM_QSTR(OX_QSTR_frame_count), OX_ROM_PTR(&ondiskgif_frame_count)},
    {OX_ROM_QSTR(OX_QSTR_min_delay), OX_ROM_PTR(&ondiskgif_min_delay)},
    {OX_ROM_QSTR(OX_QSTR_max_delay), OX_ROM_PTR(&ondiskgif_max_delay)},
};
OX_DEFINE_CONST_DICT(ondiskgif_locals_dict, ondiskgif_locals_table);

}  // namespace

// The accessor flag tells attribute lookup that the locals table holds property objects, whose
// getters have to run on access. GifWriter has only methods in its table and goes without the
// flag.
OX_DEFINE_CONST_OBJ_TYPE(gifio_ondiskgif_type, OX_QSTR_OnDiskGif, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(ondiskgif_make_new), ox_slot_locals_dict(&ondiskgif_locals_dict));
