// displayio.OnDiskBitmap: a BMP file from the drive as a tile-grid source.
#include "shared-module/displayio/OnDiskBitmap.h"

#include "extmod/vfs_fat.h"
#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/__init__.h"

namespace {

// Makes a BMP file usable from Python as a read-only image source with a width, a height and a
// pixel shader. The constructor accepts a path or an open file, reduces both to a file object and
// passes that to the common_hal constructor. The properties then only ask the native struct for
// its values.
displayio_ondiskbitmap_t *odb_self(ox_obj_t self_in) { return OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(self_in); }

ox_obj_t ondiskbitmap_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Takes exactly one positional argument and no keywords.
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    ox_obj_t file = args[0];
    // A path is opened in binary mode with the built-in open, and the result then goes through the
    // same type check as a file the caller supplied. The order matters, because a string would
    // fail that check.
    if (ox_obj_is_str(file)) {
        file = ox_call_function_2(OX_OBJ_FROM_PTR(&ox_builtin_open_obj), file, OX_OBJ_NEW_QSTR(OX_QSTR_rb));
    }
    // Only the FAT file system's binary file type passes, so a file opened in text mode raises a
    // TypeError.
    if (!ox_obj_is_type(file, &ox_type_vfs_fat_fileio)) {
        ox_raise_TypeError(OX_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    auto *self = ox_obj_malloc<displayio_ondiskbitmap_t>(type);
    common_hal_displayio_ondiskbitmap_construct(self, file);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t ondiskbitmap_get_width(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_width(odb_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_width_obj, ondiskbitmap_get_width);
// None in the setter's place makes the property read-only, as with height and pixel_shader below.
TV_PROPERTY(ondiskbitmap_width, TV_FUN(&ondiskbitmap_get_width_obj), ox_const_none);

ox_obj_t ondiskbitmap_get_height(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_height(odb_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_height_obj, ondiskbitmap_get_height);
TV_PROPERTY(ondiskbitmap_height, TV_FUN(&ondiskbitmap_get_height_obj), ox_const_none);

ox_obj_t ondiskbitmap_get_pixel_shader(ox_obj_t self_in) {
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(odb_self(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_pixel_shader_obj, ondiskbitmap_get_pixel_shader);
TV_PROPERTY(ondiskbitmap_pixel_shader, TV_FUN(&ondiskbitmap_get_pixel_shader_obj), ox_const_none);

const ox_rom_map_elem_t ondiskbitmap_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&ondiskbitmap_width)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&ondiskbitmap_height)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&ondiskbitmap_pixel_shader)},
};
OX_DEFINE_CONST_DICT(ondiskbitmap_locals_dict, ondiskbitmap_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(displayio_ondiskbitmap_type, OX_QSTR_OnDiskBitmap, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_make_new(ondiskbitmap_make_new), ox_slot_locals_dict(&ondiskbitmap_locals_dict));
