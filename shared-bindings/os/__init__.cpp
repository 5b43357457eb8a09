// The os module: files and directories of the mounted volumes, the current
// directory, settings values and random bytes.
#include "shared-bindings/os/__init__.h"

#include <cstdio>

#include "extmod/vfs.h"
#include "py/args.h"
#include "py/builtin.h"
#include "py/objattrtuple.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"
#include "supervisor/version.h"

namespace {

// Puts a Python face on the operations declared in the header. Most functions turn each path
// object into text with path_arg, pass it to the matching common_hal_os call and return its object
// or None. Resolving paths against the current directory and the mount table happens below this
// layer, so relative paths are passed down as given. uname and urandom do more here: one formats
// its strings, the other checks a size and makes the result object. The table near the end decides
// which names Python sees.
const char *path_arg(ox_obj_t path) { return ox_vfs_path_text(path); }

// Returns a tuple whose items can also be read by field name, so items must keep the order of
// fields. sysname and nodename are both the chip name.
ox_obj_t os_uname() {
    static const qstr fields[5] = {OX_QSTR_sysname, OX_QSTR_nodename, OX_QSTR_release, OX_QSTR_version,
                                   OX_QSTR_machine};
    // snprintf never writes past the array: a longer text is cut to 63 characters plus the
    // terminator. The same holds for machine.
    char version[64];
    std::snprintf(version, sizeof version, "%s on %s", TAVRIX_VERSION, tavrix_build_date());
    char machine[64];
    std::snprintf(machine, sizeof machine, "%s with nrf52840", TAVRIX_BOARD_NAME);
    ox_obj_t chip = OX_OBJ_NEW_QSTR(OX_QSTR_nrf52840);
    ox_obj_t items[5] = {chip, chip, ox_obj_new_str_from_cstr(TAVRIX_VERSION), ox_obj_new_str_from_cstr(version),
                         ox_obj_new_str_from_cstr(machine)};
    return ox_obj_new_attrtuple(fields, 5, items);
}
OX_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

ox_obj_t os_chdir(ox_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

ox_obj_t os_getcwd() { return common_hal_os_getcwd(); }
OX_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// Both arguments may be given by position or by keyword. The function object accepts zero
// positional arguments so that getenv(key="X") gets through; the parser then enforces that key is
// present. The default goes down as an object, so it need not be a string.
ox_obj_t os_getenv(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_key, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_OBJ_NULL}},
        {OX_QSTR_default, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The key is a setting's name, not a path, so it is read as a plain string instead of through
    // path_arg.
    return common_hal_os_getenv(ox_obj_str_get_str(vals[0].u_obj), vals[1].u_obj);
}
OX_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 0, os_getenv);

ox_obj_t os_listdir(size_t n_args, const ox_obj_t *args) {
    // Without an argument the current directory is listed. It comes back as a Python string
    // object, hence the conversion to C text.
    const char *path = n_args == 1 ? path_arg(args[0]) : ox_obj_str_get_str(common_hal_os_getcwd());
    return common_hal_os_listdir(path);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

ox_obj_t os_mkdir(ox_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

ox_obj_t os_remove(ox_obj_t path) {
    common_hal_os_remove(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

ox_obj_t os_rename(ox_obj_t old_path, ox_obj_t new_path) {
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

ox_obj_t os_rmdir(ox_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

ox_obj_t os_stat(ox_obj_t path) { return common_hal_os_stat(path_arg(path)); }
OX_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

ox_obj_t os_statvfs(ox_obj_t path) { return common_hal_os_statvfs(path_arg(path)); }
OX_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

// times is passed on as an unparsed object, so checking its shape is left to common_hal_os_utime.
ox_obj_t os_utime(ox_obj_t path, ox_obj_t times) {
    common_hal_os_utime(path_arg(path), times);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

ox_obj_t os_sync() {
    common_hal_os_sync();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

ox_obj_t os_urandom(ox_obj_t size_in) {
    ox_int_t size = ox_obj_get_int(size_in);
    // Must come before the casts to size_t, where -1 would turn into the largest possible size.
    // Zero is allowed.
    if (size < 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("negative count"));
    }
    uint8_t *data;
    // The bytes object is created first and filled in place through data, which avoids a second
    // buffer and a copy. If the random source fails, the exception leaves the object unreferenced
    // and Python never sees its contents.
    ox_obj_t result = ox_obj_new_bytes_to_fill(static_cast<size_t>(size), &data);
    if (!common_hal_os_urandom(data, static_cast<size_t>(size))) {
        ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("No hardware random available"));
    }
    return result;
}
OX_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// remove and unlink share one function object, so a change to os_remove affects both names. sep is
// a string constant, not a function.
const ox_rom_map_elem_t os_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_os)},
    {OX_ROM_QSTR(OX_QSTR_uname), OX_ROM_PTR(&os_uname_obj)},
    {OX_ROM_QSTR(OX_QSTR_chdir), OX_ROM_PTR(&os_chdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_getcwd), OX_ROM_PTR(&os_getcwd_obj)},
    {OX_ROM_QSTR(OX_QSTR_getenv), OX_ROM_PTR(&os_getenv_obj)},
    {OX_ROM_QSTR(OX_QSTR_listdir), OX_ROM_PTR(&os_listdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_mkdir), OX_ROM_PTR(&os_mkdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&os_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_rename), OX_ROM_PTR(&os_rename_obj)},
    {OX_ROM_QSTR(OX_QSTR_rmdir), OX_ROM_PTR(&os_rmdir_obj)},
    {OX_ROM_QSTR(OX_QSTR_stat), OX_ROM_PTR(&os_stat_obj)},
    {OX_ROM_QSTR(OX_QSTR_statvfs), OX_ROM_PTR(&os_statvfs_obj)},
    {OX_ROM_QSTR(OX_QSTR_unlink), OX_ROM_PTR(&os_remove_obj)},
    {OX_ROM_QSTR(OX_QSTR_utime), OX_ROM_PTR(&os_utime_obj)},
    {OX_ROM_QSTR(OX_QSTR_sync), OX_ROM_PTR(&os_sync_obj)},
    {OX_ROM_QSTR(OX_QSTR_urandom), OX_ROM_PTR(&os_urandom_obj)},
    {OX_ROM_QSTR(OX_QSTR_sep), OX_ROM_QSTR(OX_QSTR__slash_)},
};
OX_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_os, os_module_globals);
