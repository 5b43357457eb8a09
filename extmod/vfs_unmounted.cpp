// The file system of a build with no volume mounted: every path lies outside
// the mount table. The file-system build replaces this file with the mount
// table and its volumes; import and open reach both through extmod/vfs.h.
#include "extmod/vfs.h"

#include "py/args.h"
#include "py/errno_text.h"
#include "py/objstr.h"
#include "py/runtime.h"

ox_import_stat_t ox_vfs_import_stat(const char *path) {
    (void)path;
    return OX_IMPORT_STAT_NO_EXIST;
}

ox_obj_t ox_vfs_open(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_file, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_rom_obj = OX_OBJ_NULL}},
        {OX_QSTR_mode, OX_ARG_OBJ, {.u_rom_obj = OX_ROM_QSTR(OX_QSTR_r)}},
        {OX_QSTR_buffering, OX_ARG_INT, {.u_int = -1}},
        {OX_QSTR_encoding, OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, pos_args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The arguments are checked as the real open checks them, then the path
    // is found to lie on no mount.
    (void)ox_obj_str_get_str(vals[0].u_obj);
    ox_raise_OSError(OX_ENODEV);
}
