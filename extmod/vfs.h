// The virtual file system as the interpreter core sees it: what import and
// the built-in open need.
//
// Invariant: these calls never touch a volume directly; they resolve the
// path through the mount table, so they answer "nothing there" (import_stat)
// or raise OSError ENODEV (open) for a path that no mount serves. A build
// without a mounted volume serves no path at all.
#pragma once

#include <cstddef>

#include "py/map.h"
#include "py/obj.h"

enum ox_import_stat_t : uint8_t {
    OX_IMPORT_STAT_NO_EXIST = 0,
    OX_IMPORT_STAT_DIR = 1,
    OX_IMPORT_STAT_FILE = 2,
};

// What lies at the zero-terminated `path`: nothing, a directory or a file.
// Never raises.
ox_import_stat_t ox_vfs_import_stat(const char *path);

// The built-in open(file, mode="r", buffering=-1, encoding=None): an open
// file object whose type has the stream protocol, or OSError.
ox_obj_t ox_vfs_open(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args);
