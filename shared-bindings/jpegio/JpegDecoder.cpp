// jpegio.JpegDecoder(): open(data_source) and decode(bitmap, ...).
#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/jpegio/__init__.h"
#include "shared-module/jpegio/JpegDecoder.h"

namespace {

ox_obj_t jpegdecoder_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    ox_arg_check_num_sig(n_args, n_kw, 0);
    (void)args;
    auto *self = ox_obj_malloc<jpegio_jpegdecoder_obj_t>(&jpegio_jpegdecoder_type);
    common_hal_jpegio_jpegdecoder_construct(self);
    return OX_OBJ_FROM_PTR(self);
}

bool is_binary_stream(ox_obj_t obj) {
    const ox_stream_p_t *proto = ox_get_stream(obj);
    return proto != nullptr && proto->read != nullptr && !proto->is_text;
}

ox_obj_t jpegdecoder_open(ox_obj_t self_in, ox_obj_t data_source) {
    auto *self = OX_OBJ_TO_PTR<jpegio_jpegdecoder_obj_t>(self_in);
    bool own_file = ox_obj_is_str(data_source);
    if (own_file) {
        data_source =
            ox_call_function_2(OX_OBJ_FROM_PTR(&ox_builtin_open_obj), data_source, OX_OBJ_NEW_QSTR(OX_QSTR_rb));
    }
    if (is_binary_stream(data_source)) {
        return common_hal_jpegio_jpegdecoder_set_source_file(self, data_source, own_file);
    }
    ox_buffer_info_t info;
    if (ox_get_buffer(data_source, &info, OX_BUFFER_READ)) {
        return common_hal_jpegio_jpegdecoder_set_source_buffer(self, data_source);
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, %q, or %q, not %q"), OX_QSTR_data_source,
                            OX_QSTR_str, OX_QSTR_BytesIO, OX_QSTR_ReadableBuffer,
                            qstr(ox_obj_get_type(data_source)->name));
}
OX_DEFINE_CONST_FUN_OBJ_2(jpegdecoder_open_obj, jpegdecoder_open);

// An integer in lo..hi, or `none_value` for None.
ox_int_t int_or_none_in_range(ox_obj_t obj, ox_int_t none_value, ox_int_t lo, ox_int_t hi, qstr name) {
    if (obj == ox_const_none) {
        return none_value;
    }
    return ox_arg_validate_int_range(ox_arg_validate_type_int(obj, name), lo, hi, name);
}

ox_obj_t jpegdecoder_decode(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    enum { ARG_self, ARG_bitmap, ARG_scale, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_src, ARG_skip_dest };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_self, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_bitmap, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_scale, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x1, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_y1, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_x2, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_y2, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_skip_source_index, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_skip_dest_index, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[11];
    ox_arg_parse_all(n_args, pos, kw, 11, allowed, vals);
    auto *self = OX_OBJ_TO_PTR<jpegio_jpegdecoder_obj_t>(vals[ARG_self].u_obj);
    auto *bitmap = OX_OBJ_TO_PTR<displayio_bitmap_t>(
        ox_arg_validate_type(vals[ARG_bitmap].u_obj, &displayio_bitmap_type, OX_QSTR_bitmap));
    int scale = int(ox_arg_validate_int_range(vals[ARG_scale].u_int, 0, 3, OX_QSTR_scale));
    int16_t x = int16_t(ox_arg_validate_int_range(vals[ARG_x].u_int, 0, bitmap->width, OX_QSTR_x));
    int16_t y = int16_t(ox_arg_validate_int_range(vals[ARG_y].u_int, 0, bitmap->height, OX_QSTR_y));
    if (!common_hal_jpegio_jpegdecoder_is_open(self)) {
        ox_raise_RuntimeError_varg(OX_ERROR_TEXT("%q() without %q()"), OX_QSTR_decode, OX_QSTR_open);
    }
    // The source region is in the (reduced) picture's coordinates, so it is
    // checked against the picture, not against the destination bitmap.
    ox_int_t w = common_hal_jpegio_jpegdecoder_scaled_width(self, scale);
    ox_int_t h = common_hal_jpegio_jpegdecoder_scaled_height(self, scale);
    bitmaptools_rect_t region;
    region.x1 = int16_t(int_or_none_in_range(vals[ARG_x1].u_obj, 0, 0, w, OX_QSTR_x1));
    region.y1 = int16_t(int_or_none_in_range(vals[ARG_y1].u_obj, 0, 0, h, OX_QSTR_y1));
    region.x2 = int16_t(int_or_none_in_range(vals[ARG_x2].u_obj, w, region.x1, w, OX_QSTR_x2));
    region.y2 = int16_t(int_or_none_in_range(vals[ARG_y2].u_obj, h, region.y1, h, OX_QSTR_y2));
    ox_obj_t skip_src = vals[ARG_skip_src].u_obj, skip_dest = vals[ARG_skip_dest].u_obj;
    bool skip_src_none = skip_src == ox_const_none, skip_dest_none = skip_dest == ox_const_none;
    uint32_t skip_src_value = skip_src_none ? 0 : uint32_t(ox_obj_get_int(skip_src));
    uint32_t skip_dest_value = skip_dest_none ? 0 : uint32_t(ox_obj_get_int(skip_dest));
    common_hal_jpegio_jpegdecoder_decode_into(self, bitmap, scale, x, y, region, skip_src_value, skip_src_none,
                                              skip_dest_value, skip_dest_none);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(jpegdecoder_decode_obj, 2, jpegdecoder_decode);

const ox_rom_map_elem_t jpegdecoder_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&jpegdecoder_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_decode), OX_ROM_PTR(&jpegdecoder_decode_obj)},
};
OX_DEFINE_CONST_DICT(jpegdecoder_locals_dict, jpegdecoder_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(jpegio_jpegdecoder_type, OX_QSTR_JpegDecoder, OX_TYPE_FLAG_NONE,
                         ox_slot_make_new(jpegdecoder_make_new), ox_slot_locals_dict(&jpegdecoder_locals_dict));
