// The virtual file system: the mount table, path lookup, calls into the
// mounted volumes, and what import and the built-in open need.
//
// Invariants:
// - The mount table is a list from OX_STATE_VM(vfs_mount_table); new mounts
//   go to its head, so they are found before the root mount ("/", len 1).
//   Entries made by Python live on the collected heap; the internal drive's
//   entry is static and outlives every run.
// - The library modules and the supervisor change the table, the current
//   mount and the current directory only through these calls.
// - Lookup answers an entry, OX_VFS_ROOT (the path was "/" or empty) or
//   OX_VFS_NONE (no mount serves it); those two are never dereferenced.
// - These calls never touch a volume directly: they resolve the path through
//   the mount table and call the volume object's methods, so any volume type
//   with those methods can be mounted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"

struct ox_vfs_mount_t {
    const char *str;  // the absolute mount path
    size_t len;       // its length; 1 for the root mount, 0 while absent
    ox_obj_t obj;     // the mounted volume
    ox_vfs_mount_t *next;
};

#define OX_VFS_ROOT (reinterpret_cast<ox_vfs_mount_t *>(0))
#define OX_VFS_NONE (reinterpret_cast<ox_vfs_mount_t *>(1))

inline constexpr size_t OX_VFS_PATH_MAX = 96;

enum ox_import_stat_t : uint8_t {
    OX_IMPORT_STAT_NO_EXIST = 0,
    OX_IMPORT_STAT_DIR = 1,
    OX_IMPORT_STAT_FILE = 2,
};

// The text of a path that Python gave (str or bytes). Everything below
// reads paths as zero-terminated text, so a zero byte inside would cut the
// path short without a word: it raises ValueError "embedded null byte".
const char *ox_vfs_path_text(ox_obj_t path);
// The same check for `len` bytes at `data` that become part of a path.
void ox_vfs_check_path_bytes(const char *data, size_t len);

// The entry that serves `path` and, through *rest, the path below it.
ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **rest);

// The entry for a path object, with the rest as a new text object: the
// directory form strips trailing "/" characters from the rest (a lone "/"
// stays).
ox_vfs_mount_t *ox_vfs_lookup_path_obj(ox_obj_t path, ox_obj_t *rest, bool is_dir);

// The head of the mount table (null when nothing is mounted).
ox_vfs_mount_t *ox_vfs_mount_table();

// Puts `m` at the head of the mount table, so lookups find it before the
// mounts made earlier (the root mount among them).
void ox_vfs_mount_insert(ox_vfs_mount_t *m);

// Makes `root` the whole mount table and the mount that serves relative
// paths (start-up and re-creation of the internal drive).
void ox_vfs_mount_table_reset(ox_vfs_mount_t *root);

// The current directory as absolute text, made "/" (on the collected heap)
// while none is set.
const char *ox_vfs_cwd_path();

// Records a change of directory: `abs_path` (absolute text that stays
// alive on the collected heap) and the entry that now serves relative paths.
void ox_vfs_set_cwd(const char *abs_path, ox_vfs_mount_t *cur);

// The entry whose mount path is exactly the `len` bytes at `path`, or null.
ox_vfs_mount_t *ox_vfs_mount_at(const char *path, size_t len);

// The root mount ("/"), or null when none is mounted.
ox_vfs_mount_t *ox_vfs_root_mount();

// Calls the named method of the entry's volume with n_args arguments and
// answers its result. OX_VFS_NONE raises OSError ENODEV, OX_VFS_ROOT EPERM.
ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ox_obj_t *args);

// Unmounts by path text (exact bytes) or by the mounted object; OSError
// EINVAL when no entry matches.
void ox_vfs_umount(ox_obj_t mnt_in);

// Unlinks every entry that lives on the collected heap (the end of a run),
// takes the remaining FAT volumes back to their root directory and makes
// the remaining root mount the current one.
void ox_vfs_umount_heap_mounts();

// What lies at the zero-terminated `path`: nothing, a directory or a file.
// Never raises.
ox_import_stat_t ox_vfs_import_stat(const char *path);

// The built-in open(file, mode="r", buffering=-1, encoding=None): an open
// file object whose type has the stream protocol, or OSError.
ox_obj_t ox_vfs_open(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args);
