// The tilepalettemapper module: TilePaletteMapper(pixel_shader,
// input_color_count), its size, shader and grid, and mapper[i] or
// mapper[x, y] for the mapping of one grid cell.
#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

tilepalettemapper_tilepalettemapper_t *mapper_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(self_in);
}

ox_obj_t mapper_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pixel_shader, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_input_color_count, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    ox_obj_t shader = vals[ARG_pixel_shader].u_obj;
    if (!ox_obj_is_type(shader, &displayio_palette_type) && !ox_obj_is_type(shader, &displayio_colorconverter_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), OX_QSTR_pixel_shader);
    }
    auto *self = ox_obj_malloc<tilepalettemapper_tilepalettemapper_t>(&tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader,
                                                              uint16_t(vals[ARG_input_color_count].u_int));
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t cell_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y) {
    const uint32_t *cell = self->tile_mappings[size_t(y) * self->width_in_tiles + x];
    ox_obj_t tuple = ox_obj_new_tuple(self->input_color_count, nullptr);
    ox_obj_t *items;
    size_t len;
    ox_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < len; i++) {
        items[i] = ox_obj_new_int_from_uint(cell[i]);
    }
    return tuple;
}

// Items are checked and stored one by one: those before a bad one stay set.
void store_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y, ox_obj_t value) {
    if (!ox_obj_is_type(value, &ox_type_list)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), OX_QSTR_mapping, OX_QSTR_list,
                                ox_obj_get_type(value)->name);
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(value, &len, &items);
    ox_arg_validate_int_range(ox_int_t(len), 0, self->input_color_count, OX_QSTR_mapping_length);
    ox_int_t max = ox_int_t(tilepalettemapper_tilepalettemapper_max_value(self));
    for (size_t i = 0; i < len; i++) {
        ox_int_t v = ox_arg_validate_type_int(items[i], OX_QSTR_mapping_value);
        ox_arg_validate_int_range(v, 0, max, OX_QSTR_mapping_value);
        common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, x, y, uint16_t(i), uint32_t(v));
    }
    tilepalettemapper_tilepalettemapper_mark_dirty(self, x, y);
}

ox_obj_t mapper_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = mapper_self(self_in);
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deleting is not supported
    }
    uint16_t x, y;
    displayio_cell_of(self->width_in_tiles, self->height_in_tiles, index, &x, &y);
    if (value == OX_OBJ_SENTINEL) {
        return cell_mapping(self, x, y);
    }
    store_mapping(self, x, y, value);
    return ox_const_none;
}

ox_obj_t mapper_get_width(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(mapper_self(self_in)->width_in_tiles); }
OX_DEFINE_CONST_FUN_OBJ_1(mapper_get_width_obj, mapper_get_width);
TV_PROPERTY_GETTER(mapper_width, &mapper_get_width_obj);

ox_obj_t mapper_get_height(ox_obj_t self_in) { return OX_OBJ_NEW_SMALL_INT(mapper_self(self_in)->height_in_tiles); }
OX_DEFINE_CONST_FUN_OBJ_1(mapper_get_height_obj, mapper_get_height);
TV_PROPERTY_GETTER(mapper_height, &mapper_get_height_obj);

ox_obj_t mapper_get_pixel_shader(ox_obj_t self_in) { return mapper_self(self_in)->pixel_shader; }
OX_DEFINE_CONST_FUN_OBJ_1(mapper_get_pixel_shader_obj, mapper_get_pixel_shader);
TV_PROPERTY_GETTER(mapper_pixel_shader, &mapper_get_pixel_shader_obj);

ox_obj_t mapper_get_tilegrid(ox_obj_t self_in) { return mapper_self(self_in)->tilegrid; }
OX_DEFINE_CONST_FUN_OBJ_1(mapper_get_tilegrid_obj, mapper_get_tilegrid);
TV_PROPERTY_GETTER(mapper_tilegrid, &mapper_get_tilegrid_obj);

const ox_rom_map_elem_t mapper_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&mapper_width)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&mapper_height)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&mapper_pixel_shader)},
    {OX_ROM_QSTR(OX_QSTR_tilegrid), OX_ROM_PTR(&mapper_tilegrid)},
};
OX_DEFINE_CONST_DICT(mapper_locals_dict, mapper_locals_table);

const ox_rom_map_elem_t tilepalettemapper_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_tilepalettemapper)},
    {OX_ROM_QSTR(OX_QSTR_TilePaletteMapper), OX_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
OX_DEFINE_CONST_DICT(tilepalettemapper_globals, tilepalettemapper_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_tilepalettemapper_type, OX_QSTR_TilePaletteMapper,
                         OX_TYPE_FLAG_SPECIAL_ACCESSORS, ox_slot_make_new(mapper_make_new),
                         ox_slot_subscr(mapper_subscr), ox_slot_locals_dict(&mapper_locals_dict));

OX_DEFINE_CONST_MODULE(ox_module_tilepalettemapper, tilepalettemapper_globals);
