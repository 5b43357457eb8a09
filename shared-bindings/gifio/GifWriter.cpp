// gifio.GifWriter(file, width, height, colorspace, loop=True, dither=False):
// argument checks, add_frame, deinit and the context manager.
#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/gifio/__init__.h"
#include "shared-module/gifio/GifWriter.h"

namespace {

// Lets Python write animated GIFs: construction checks the sizes, opens the file if it was given a
// path and sets up the native writer, after which add_frame passes on one buffer and delay at a
// time. Frames are accepted until deinit, which leaving a with block also calls. Using the writer
// after that goes through a check that guards add_frame and __enter__.
ox_obj_t gifwriter_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_file, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_width, OX_ARG_INT | OX_ARG_REQUIRED, {.u_int = 0}},
        {OX_QSTR_height, OX_ARG_INT | OX_ARG_REQUIRED, {.u_int = 0}},
        {OX_QSTR_colorspace, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_loop, OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_dither, OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[6];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    // The header holds each side in 16 bits, and their product sizes the
    // staging buffer: both are checked before anything is opened.
    int width = int(ox_arg_validate_int_range(vals[ARG_width].u_int, 1, 65535, OX_QSTR_width));
    int height = int(ox_arg_validate_int_range(vals[ARG_height].u_int, 1, 65535, OX_QSTR_height));
    ox_obj_t file = vals[ARG_file].u_obj;
    // A str is a path to open here, and anything else is taken as a file object the caller already
    // has. The flag goes to the construct call so that the native writer can tell the two cases
    // apart.
    bool own_file = ox_obj_is_str(file);
    if (own_file) {
        // Mode "wb" creates the file or empties an existing one. An error from open propagates
        // before the writer is allocated.
        file = ox_call_function_2(OX_OBJ_FROM_PTR(&ox_builtin_open_obj), file, OX_OBJ_NEW_QSTR(OX_QSTR_wb));
    }
    auto *self = ox_obj_malloc<gifio_gifwriter_t>(&gifio_gifwriter_type);
    // The colorspace conversion below can raise before the construct call fills the object, so the
    // file field gets a defined empty value first.
    self->file = OX_OBJ_NULL;
    displayio_colorspace_t colorspace = displayio_colorspace_value(vals[ARG_colorspace].u_obj, OX_QSTR_colorspace);
    shared_module_gifio_gifwriter_construct(self, file, width, height, colorspace, vals[ARG_loop].u_bool,
                                            vals[ARG_dither].u_bool, own_file);
    return OX_OBJ_FROM_PTR(self);
}

// Deinit does not use this check, so calling it again reaches the native function instead of
// stopping here.
gifio_gifwriter_t *live_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<gifio_gifwriter_t>(self_in);
    shared_module_gifio_gifwriter_check_for_deinit(self);
    return self;
}

ox_obj_t gifwriter_add_frame(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_self, ARG_bitmap, ARG_delay };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_self, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_bitmap, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_delay, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    };
    ox_arg_val_t vals[3];
    ox_arg_parse_all(n_args, pos, kw, 3, allowed, vals);
    gifio_gifwriter_t *self = live_self(vals[ARG_self].u_obj);
    // The argument table leaves delay as a null object when it is omitted, and the default of 0.1
    // seconds is supplied here.
    ox_float_t delay = ox_arg_validate_obj_float_non_negative(vals[ARG_delay].u_obj, ox_float_t(0.1), OX_QSTR_delay);
    // The limit keeps the hundredths within 16 bits: 655 seconds gives 65500, while 656 would give
    // 65600, above the maximum of 65535.
    if (delay > 655) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be <= %d"), OX_QSTR_delay, 655);
    }
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(vals[ARG_bitmap].u_obj, &bufinfo, OX_BUFFER_READ);
    // The conversion cuts off the fraction: 0.125 seconds becomes 12, and a delay below 0.01
    // becomes 0.
    auto hundredths = uint16_t(int32_t(delay * ox_float_t(100)));
    shared_module_gifio_gifwriter_add_frame(self, &bufinfo, hundredths);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(gifwriter_add_frame_obj, 1, gifwriter_add_frame);

ox_obj_t gifwriter_deinit(ox_obj_t self_in) {
    shared_module_gifio_gifwriter_deinit(OX_OBJ_TO_PTR<gifio_gifwriter_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(gifwriter_deinit_obj, gifwriter_deinit);

// Returning the writer itself is what binds it to the name after "as" in a with statement.
ox_obj_t gifwriter_enter(ox_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
OX_DEFINE_CONST_FUN_OBJ_1(gifwriter_enter_obj, gifwriter_enter);

// The four arguments are self and the exception type, value and traceback. The last three are
// ignored and None is returned, so an exception from the with body carries on after the writer is
// closed.
ox_obj_t gifwriter_exit(size_t, const ox_obj_t *args) { return gifwriter_deinit(args[0]); }
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gifwriter_exit_obj, 4, 4, gifwriter_exit);

const ox_rom_map_elem_t gifwriter_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&gifwriter_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&gifwriter_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&gifwriter_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR_add_frame), OX_ROM_PTR(&gifwriter_add_frame_obj)},
};
OX_DEFINE_CONST_DICT(gifwriter_locals_dict, gifwriter_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(gifio_gifwriter_type, OX_QSTR_GifWriter, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(gifwriter_make_new), ox_slot_locals_dict(&gifwriter_locals_dict));
