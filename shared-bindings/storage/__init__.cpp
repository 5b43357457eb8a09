// The storage module: mounting FAT volumes, the internal drive's protection
// (who may write it: Python or the USB host), and erasing it.
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

ox_obj_t storage_mount(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_filesystem, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_OBJ_NULL}},
        {OX_QSTR_mount_path, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_OBJ_NULL}},
        {OX_QSTR_readonly, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t vfs = ox_arg_validate_type(vals[0].u_obj, &ox_fat_vfs_type, OX_QSTR_filesystem);
    common_hal_storage_mount(vfs, ox_vfs_path_text(vals[1].u_obj), vals[2].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

ox_obj_t storage_umount(ox_obj_t mnt_in) {
    if (ox_obj_is_str(mnt_in)) {
        common_hal_storage_umount_path(ox_vfs_path_text(mnt_in));
    } else {
        common_hal_storage_umount_object(mnt_in);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

ox_obj_t storage_remount(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_mount_path, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_OBJ_NULL}},
        {OX_QSTR_readonly, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_disable_concurrent_write_protection, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_storage_remount(ox_vfs_path_text(vals[0].u_obj), vals[1].u_bool, vals[2].u_bool);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

ox_obj_t storage_getmount(ox_obj_t path) { return common_hal_storage_getmount(ox_vfs_path_text(path)); }
OX_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

// The extended option is declared as an object, not a bool, so that its default can be None. The
// truth test then maps both None and False to false.
ox_obj_t storage_erase_filesystem(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_extended, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // There is no return statement after this call because it is declared [[noreturn]]; if that
    // ever changes, this function needs a result.
    common_hal_storage_erase_filesystem(ox_obj_is_true(vals[0].u_obj));
}
OX_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// The board cannot change its USB functions after start-up.
ox_obj_t storage_change_usb_drive() { ox_raise_RuntimeError(OX_ERROR_TEXT("Cannot change USB devices now")); }
OX_DEFINE_CONST_FUN_OBJ_0(storage_change_usb_drive_obj, storage_change_usb_drive);

// Both USB drive names lead to the same raising function, so a program that calls either gets a
// RuntimeError rather than a missing attribute. VfsFat is listed so that programs can create the
// object mount demands.
const ox_rom_map_elem_t storage_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_storage)},
    {OX_ROM_QSTR(OX_QSTR_mount), OX_ROM_PTR(&storage_mount_obj)},
    {OX_ROM_QSTR(OX_QSTR_umount), OX_ROM_PTR(&storage_umount_obj)},
    {OX_ROM_QSTR(OX_QSTR_remount), OX_ROM_PTR(&storage_remount_obj)},
    {OX_ROM_QSTR(OX_QSTR_getmount), OX_ROM_PTR(&storage_getmount_obj)},
    {OX_ROM_QSTR(OX_QSTR_erase_filesystem), OX_ROM_PTR(&storage_erase_filesystem_obj)},
    {OX_ROM_QSTR(OX_QSTR_disable_usb_drive), OX_ROM_PTR(&storage_change_usb_drive_obj)},
    {OX_ROM_QSTR(OX_QSTR_enable_usb_drive), OX_ROM_PTR(&storage_change_usb_drive_obj)},
    {OX_ROM_QSTR(OX_QSTR_VfsFat), OX_ROM_PTR(&ox_fat_vfs_type)},
};
OX_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_storage, storage_module_globals);
