// The mount table: path lookup, calls into mounted volumes, unmounting, and
// the importer's and open's way to a volume.
#include "extmod/vfs.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/args.h"
#include "py/errno_text.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

// Whether `path` (after its leading "/", if any) lies on the mount point
// `m`, and where its rest starts. The root mount serves everything, with
// the path as given (`whole`) as the rest.
bool mount_serves(const ox_vfs_mount_t *m, const char *whole, const char *path, size_t path_len,
                  const char **rest) {
    // A path length of 1 can only be "/". This test comes first because the root mount has no name
    // to compare, and it hands back the path with its leading "/" where there was one.
    if (m->len == 1) {
        *rest = whole;
        return true;
    }
    // The stored path counts its leading "/", which the caller has already taken off `path`. For a
    // mount at "/sd", len is 3 and name_len is 2, so "sd/a.txt" is compared with "sd".
    const size_t name_len = m->len - 1;
    if (path_len < name_len || std::strncmp(path, m->str + 1, name_len) != 0) {
        return false;
    }
    // A matching prefix is not enough: the name must end here too, or "/sdcard/x" would land on a
    // mount at "/sd". For "sd/a.txt" the rest is "/a.txt", with its slash kept. Reading
    // path[name_len] stays inside the text, since path_len is at least name_len and a zero byte
    // ends it.
    if (path[name_len] == '/') {
        *rest = path + name_len;
        return true;
    }
    if (path[name_len] == '\0') {
        *rest = "/";
        return true;
    }
    return false;
}

// Sorts out the two marker values before the entry is read; they are the addresses 0 and 1, not
// real entries.
ox_obj_t volume_of(ox_vfs_mount_t *vfs) {
    if (vfs == OX_VFS_NONE) {
        ox_raise_OSError(OX_ENODEV);
    }
    if (vfs == OX_VFS_ROOT) {
        ox_raise_OSError(OX_EPERM);
    }
    return vfs->obj;
}

// Unlinks `m` from the table and forgets it as the current mount.
void unlink_mount(ox_vfs_mount_t *m) {
    // Walks the links rather than the entries, so removing the head needs no special case.
    for (ox_vfs_mount_t **p = &OX_STATE_VM(vfs_mount_table); *p != nullptr; p = &(*p)->next) {
        if (*p == m) {
            *p = m->next;
            break;
        }
    }
    // A current mount left pointing at the removed entry would go on serving relative paths. With
    // null, ox_vfs_lookup_path searches the table for them instead.
    if (OX_STATE_VM(vfs_cur) == m) {
        OX_STATE_VM(vfs_cur) = nullptr;
    }
}

}  // namespace

void ox_vfs_check_path_bytes(const char *data, size_t len) {
    if (std::memchr(data, '\0', len) != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null byte"));
    }
}

const char *ox_vfs_path_text(ox_obj_t path) {
    size_t len;
    const char *text = ox_obj_str_get_data(path, &len);
    ox_vfs_check_path_bytes(text, len);
    return text;
}

// A relative path goes straight to the current mount, unsearched and unchanged, so even an empty
// path reaches it while one is set. Otherwise the table decides: with mounts "/sd" and "/",
// "/sd/a.txt" gives the first with rest "/a.txt", and "/lib/x.py" gives the root mount with the
// whole path. *rest is written only when a real entry is returned, so callers must test for the
// two markers first.
ox_vfs_mount_t *ox_vfs_lookup_path(const char *path, const char **rest) {
    const char *whole = path;
    if (*path == '/') {
        path++;
    } else if (OX_STATE_VM(vfs_cur) != nullptr) {
        *rest = path;
        return OX_STATE_VM(vfs_cur);
    }
    if (*path == '\0') {
        return OX_VFS_ROOT;
    }
    const size_t path_len = std::strlen(path);
    // The first match wins, and the root mount matches everything, so entries behind it in the
    // list are not reached.
    for (ox_vfs_mount_t *m = OX_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (mount_serves(m, whole, path, path_len, rest)) {
            return m;
        }
    }
    return OX_VFS_NONE;
}

ox_vfs_mount_t *ox_vfs_lookup_path_obj(ox_obj_t path, ox_obj_t *rest, bool is_dir) {
    const char *text = ox_vfs_path_text(path);
    const char *p_rest;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(text, &p_rest);
    if (vfs == OX_VFS_NONE || vfs == OX_VFS_ROOT) {
        *rest = OX_OBJ_NULL;
        return vfs;
    }
    size_t len = std::strlen(p_rest);
    if (is_dir) {
        // Stopping at length 1 keeps a rest of "/" intact; "/lib//" is cut from 6 characters to 4,
        // "/lib".
        while (len > 1 && p_rest[len - 1] == '/') {
            len--;
        }
    }
    *rest = ox_obj_new_str(p_rest, len);
    return vfs;
}

ox_vfs_mount_t *ox_vfs_mount_table() { return OX_STATE_VM(vfs_mount_table); }

// Links the caller's entry itself, so it must stay alive while mounted. No duplicate check is made
// here: an entry with the same path as an older one hides it.
void ox_vfs_mount_insert(ox_vfs_mount_t *m) {
    m->next = OX_STATE_VM(vfs_mount_table);
    OX_STATE_VM(vfs_mount_table) = m;
}

// Earlier entries are dropped without a call to their volumes' umount methods.
void ox_vfs_mount_table_reset(ox_vfs_mount_t *root) {
    root->next = nullptr;
    OX_STATE_VM(vfs_mount_table) = root;
    OX_STATE_VM(vfs_cur) = root;
}

const char *ox_vfs_cwd_path() {
    if (OX_STATE_VM(cwd_path) == nullptr) {
        auto *root = static_cast<char *>(m_malloc_without_collect(2));
        root[0] = '/';
        root[1] = '\0';
        OX_STATE_VM(cwd_path) = root;
    }
    return OX_STATE_VM(cwd_path);
}

// Keeps the pointer, not a copy, so the text must not change afterwards.
void ox_vfs_set_cwd(const char *abs_path, ox_vfs_mount_t *cur) {
    OX_STATE_VM(cwd_path) = const_cast<char *>(abs_path);
    OX_STATE_VM(vfs_cur) = cur;
}

// Comparing lengths first keeps memcmp within both texts. The match is literal: "/sd/" does not
// find a mount at "/sd".
ox_vfs_mount_t *ox_vfs_mount_at(const char *path, size_t len) {
    for (ox_vfs_mount_t *m = OX_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == len && std::memcmp(m->str, path, len) == 0) {
            return m;
        }
    }
    return nullptr;
}

ox_vfs_mount_t *ox_vfs_root_mount() {
    for (ox_vfs_mount_t *m = OX_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

ox_obj_t ox_vfs_proxy_call(ox_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ox_obj_t *args) {
    ox_obj_t volume = volume_of(vfs);
    // Two slots for the method and its self, then room for two arguments: n_args must not exceed
    // 2.
    ox_obj_t call[2 + 2];
    ox_load_method(volume, meth_name, call);
    for (size_t i = 0; i < n_args; i++) {
        call[2 + i] = args[i];
    }
    return ox_call_method_n_kw(n_args, 0, call);
}

void ox_vfs_umount(ox_obj_t mnt_in) {
    ox_vfs_mount_t *found = nullptr;
    if (ox_obj_is_str(mnt_in)) {
        size_t len;
        const char *path = ox_obj_str_get_data(mnt_in, &len);
        ox_vfs_check_path_bytes(path, len);
        found = ox_vfs_mount_at(path, len);
    } else {
        // Matches by identity, from the head, so a volume mounted twice loses its newest mount
        // first.
        for (ox_vfs_mount_t *m = OX_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
            if (m->obj == mnt_in) {
                found = m;
                break;
            }
        }
    }
    if (found == nullptr) {
        ox_raise_OSError(OX_EINVAL);
    }
    // The entry leaves the table before the volume's method runs, so it stays unmounted even if
    // that method raises. `found` can still be read, as unlinking frees nothing.
    unlink_mount(found);
    ox_obj_t call[2];
    ox_load_method(found->obj, OX_QSTR_umount, call);
    ox_call_method_n_kw(0, 0, call);
}

// The next instance starts in "/" (its cwd_path is fresh), so a volume that
// outlives this one goes back to its root too; otherwise relative paths,
// the program-file search among them, would still resolve in the directory
// this run changed to.
void ox_vfs_umount_heap_mounts() {
    // p moves on only past an entry that is kept; after a removal it already refers to the next
    // one, so neighbouring heap entries are all taken out.
    ox_vfs_mount_t **p = &OX_STATE_VM(vfs_mount_table);
    while (*p != nullptr) {
        if (gc_ptr_on_heap(*p)) {
            *p = (*p)->next;
        } else {
            if (ox_obj_is_type((*p)->obj, &ox_fat_vfs_type)) {
                (void)f_chdir(&OX_OBJ_TO_PTR<fs_user_mount_t>((*p)->obj)->fatfs, "/");
            }
            p = &(*p)->next;
        }
    }
    OX_STATE_VM(vfs_cur) = OX_STATE_VM(vfs_mount_table);
}

ox_import_stat_t ox_vfs_import_stat(const char *path) {
    const char *rest;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path(path, &rest);
    if (vfs == OX_VFS_NONE || vfs == OX_VFS_ROOT) {
        return OX_IMPORT_STAT_NO_EXIST;
    }
    // The volume's own stat, guarded: an import probe never raises.
    nlr_buf_t nlr;
    // nlr_push answers 0 on the first pass. If the text allocation or the volume's stat raises,
    // control comes back here with a nonzero value and falls through to "does not exist".
    if (nlr_push(&nlr) == 0) {
        ox_obj_t arg = ox_obj_new_str_from_cstr(rest);
        ox_obj_t st = ox_vfs_proxy_call(vfs, OX_QSTR_stat, 1, &arg);
        nlr_pop();
        size_t n;
        ox_obj_t *items;
        ox_obj_tuple_get(st, &n, &items);
        // The first item of a stat result is the mode, and 0x4000 is its directory bit.
        return (ox_obj_get_int(items[0]) & 0x4000) ? OX_IMPORT_STAT_DIR : OX_IMPORT_STAT_FILE;
    }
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
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path_obj(vals[0].u_obj, &rest, false);
    // For the two marker results rest is null, but ox_vfs_proxy_call raises on them before it
    // looks at the arguments. Buffering and encoding are accepted and not passed on.
    ox_obj_t args[2] = {rest, vals[1].u_obj};
    return ox_vfs_proxy_call(vfs, OX_QSTR_open, 2, args);
}
