// The os module below Python: absolute paths, the current directory, and
// every file operation resolved through the mount table to a volume.
#include "shared-bindings/os/__init__.h"

#include <zephyr/random/random.h>

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/errno_text.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/settings.h"

namespace {

// The length is compared first, so memcmp stays inside the component and only an exact match
// counts: "..a" and ".hidden" are ordinary names.
bool is_component(const char *start, const char *end, const char *name) {
    const size_t len = std::strlen(name);
    return static_cast<size_t>(end - start) == len && std::memcmp(start, name, len) == 0;
}

// Looks for "/.." followed by "/" or the end, so "/a/..b" does not count. The bytes after a slash
// are tested left to right, which stops the look-ahead at the terminator.
bool has_dotdot_component(const char *path) {
    for (const char *p = std::strchr(path, '/'); p != nullptr; p = std::strchr(p + 1, '/')) {
        if (p[1] == '.' && p[2] == '.' && (p[3] == '/' || p[3] == '\0')) {
            return true;
        }
    }
    return false;
}

// Normalises an absolute path in place: "." components go, ".." takes the
// component before it along (none at the root, which ".." cannot leave).
// The output never runs ahead of the input, and never moves before the
// leading "/".
void normalise(char *path) {
    // `out` is the length kept so far. For "/a/b/../c" it runs 3, 5, back to 3 at "..", then 4,
    // giving "/a/c"; "/a/b/.." ends as "/a/", separator included.
    size_t out = 1;
    const char *in = path + 1;
    while (*in != '\0') {
        const char *end = std::strchr(in, '/');
        if (end == nullptr) {
            end = in + std::strlen(in);
        }
        const bool has_sep = *end == '/';
        if (is_component(in, end, ".")) {
            // dropped
        } else if (is_component(in, end, "..")) {
            if (out > 1) {
                out--;  // the separator that ended the previous component
                // Stops just after an earlier separator, so the next component can be appended
                // without adding one.
                while (out > 1 && path[out - 1] != '/') {
                    out--;
                }
            }
        } else {
            const size_t len = static_cast<size_t>(end - in) + (has_sep ? 1 : 0);
            // After a dropped component the source and destination can overlap, hence memmove.
            std::memmove(path + out, in, len);
            out += len;
        }
        in = has_sep ? end + 1 : end;
    }
    path[out] = '\0';
}

ox_obj_t str_of(const char *text) { return ox_obj_new_str_from_cstr(text); }

// The entry serving the absolute form of `path`, and its rest.
ox_vfs_mount_t *lookup_abs(const char *path, ox_obj_t *rest, bool is_dir) {
    return ox_vfs_lookup_path_obj(str_of(common_hal_os_path_abspath(path)), rest, is_dir);
}

ox_obj_t call1(ox_vfs_mount_t *vfs, qstr meth, ox_obj_t arg) { return ox_vfs_proxy_call(vfs, meth, 1, &arg); }

// Passes the rest of the path, as the volume sees it, as the one argument. OX_VFS_ROOT and
// OX_VFS_NONE have no branch here and go to the proxy as they are.
ox_obj_t call_on_rest(const char *path, qstr meth, bool is_dir) {
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = lookup_abs(path, &rest, is_dir);
    return call1(vfs, meth, rest);
}

// Only the first of the ten items is set. statvfs also uses this as an all-zero tuple and then
// fills in the last item.
ox_obj_t stat_tuple(ox_int_t mode) {
    ox_obj_t items[10];
    items[0] = OX_OBJ_NEW_SMALL_INT(mode);
    for (size_t i = 1; i < 10; i++) {
        items[i] = OX_OBJ_NEW_SMALL_INT(0);
    }
    return ox_obj_new_tuple(10, items);
}

}  // namespace

const char *common_hal_os_path_abspath(const char *path) {
    // An absolute path gets an empty base and no separator. With "/sd" as the current directory
    // "x" becomes "/sd/x"; with "/" no second slash is added.
    const char *base = path[0] == '/' ? "" : ox_vfs_cwd_path();
    const size_t base_len = std::strlen(base);
    const size_t path_len = std::strlen(path);
    const bool add_sep = base_len > 0 && base[base_len - 1] != '/';
    // Room for the base, the optional separator, the path and its terminator. A new buffer is made
    // even for an absolute path, so normalise can edit it without touching the caller's string or
    // the stored current directory.
    auto *full = static_cast<char *>(m_malloc_without_collect(base_len + add_sep + path_len + 1));
    std::memcpy(full, base, base_len);
    if (add_sep) {
        full[base_len] = '/';
    }
    std::memcpy(full + base_len + add_sep, path, path_len + 1);
    // Without a ".." component the path stays as joined: "/a/./b" keeps its ".".
    if (has_dotdot_component(full)) {
        normalise(full);
    }
    return full;
}

void common_hal_os_chdir(const char *path) {
    // The absolute text is kept because ox_vfs_set_cwd needs it as well as the mount entry.
    const char *abs = common_hal_os_path_abspath(path);
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = ox_vfs_lookup_path_obj(str_of(abs), &rest, true);
    if (vfs == OX_VFS_ROOT) {
        ox_vfs_mount_t *root = ox_vfs_root_mount();
        // With no volume mounted at the root there is nothing to call, and the change is only
        // recorded.
        if (root != nullptr) {
            call1(root, OX_QSTR_chdir, str_of("/"));
        }
    } else {
        call1(vfs, OX_QSTR_chdir, rest);
    }
    // Only a successful change is recorded.
    ox_vfs_set_cwd(abs, vfs);
}

ox_obj_t common_hal_os_getcwd() { return str_of(ox_vfs_cwd_path()); }

ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_) { return settings_getenv(key, default_); }

ox_obj_t common_hal_os_listdir(const char *path) {
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = lookup_abs(path, &rest, true);
    ox_obj_t dir_list = ox_obj_new_list(0, nullptr);
    if (vfs == OX_VFS_ROOT) {
        vfs = ox_vfs_root_mount();
        // A root without a volume lists as empty instead of raising.
        if (vfs == nullptr) {
            return dir_list;
        }
        rest = str_of("/");
    }
    ox_obj_t iter = call1(vfs, OX_QSTR_ilistdir, rest);
    ox_obj_t entry;
    while ((entry = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        // Item 0 of an entry is its name; the other items are dropped.
        ox_obj_list_append(dir_list, ox_obj_subscr(entry, OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_SENTINEL));
        // Run once per entry, so a long directory does not hold up background work.
        background_callback_run_all();
    }
    return dir_list;
}

void common_hal_os_mkdir(const char *path) {
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = lookup_abs(path, &rest, true);
    // The root and a volume's own top directory (a rest of "/") already exist. `rest` is read only
    // after both special values are ruled out.
    if (vfs == OX_VFS_ROOT || (vfs != OX_VFS_NONE && std::strcmp(ox_obj_str_get_str(rest), "/") == 0)) {
        ox_raise_OSError(OX_EEXIST);
    }
    call1(vfs, OX_QSTR_mkdir, rest);
}

void common_hal_os_remove(const char *path) { call_on_rest(path, OX_QSTR_remove, false); }

void common_hal_os_rmdir(const char *path) { call_on_rest(path, OX_QSTR_rmdir, true); }

void common_hal_os_rename(const char *old_path, const char *new_path) {
    ox_obj_t old_rest, new_rest;
    ox_vfs_mount_t *old_vfs = ox_vfs_lookup_path_obj(str_of(old_path), &old_rest, false);
    ox_vfs_mount_t *new_vfs = ox_vfs_lookup_path_obj(str_of(new_path), &new_rest, false);
    // The rename is one call to one volume, so both names must resolve to the same mount entry;
    // nothing is copied across volumes.
    if (old_vfs != new_vfs) {
        ox_raise_OSError(OX_EPERM);
    }
    ox_obj_t args[2] = {old_rest, new_rest};
    ox_vfs_proxy_call(old_vfs, OX_QSTR_rename, 2, args);
}

ox_obj_t common_hal_os_stat(const char *path) {
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = lookup_abs(path, &rest, false);
    if (vfs == OX_VFS_ROOT) {
        // 0x4000 is the directory type in a stat mode; the root answers this whether or not a
        // volume is mounted there.
        return stat_tuple(0x4000);
    }
    return call1(vfs, OX_QSTR_stat, rest);
}

ox_obj_t common_hal_os_statvfs(const char *path) {
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = lookup_abs(path, &rest, false);
    if (vfs == OX_VFS_ROOT) {
        ox_vfs_mount_t *root = ox_vfs_root_mount();
        if (root == nullptr) {
            ox_obj_t t = stat_tuple(0);
            // Item 9 is the longest name allowed, the one figure that has a meaning without a
            // volume.
            OX_OBJ_TO_PTR<ox_obj_tuple_t>(t)->items[9] = OX_OBJ_NEW_SMALL_INT(OX_VFS_PATH_MAX);
            return t;
        }
        return call1(root, OX_QSTR_statvfs, str_of("/"));
    }
    return call1(vfs, OX_QSTR_statvfs, rest);
}

void common_hal_os_utime(const char *path, ox_obj_t times) {
    ox_obj_t rest;
    ox_vfs_mount_t *vfs = lookup_abs(path, &rest, false);
    ox_obj_t args[2] = {rest, times};
    ox_vfs_proxy_call(vfs, OX_QSTR_utime, 2, args);
}

void common_hal_os_sync() {
    for (ox_vfs_mount_t *m = ox_vfs_mount_table(); m != nullptr; m = m->next) {
        // The type test must come before the cast: only a FAT volume's object is an
        // fs_user_mount_t with a block device to flush. Other volumes are passed over.
        if (ox_obj_is_type(m->obj, &ox_fat_vfs_type)) {
            ox_vfs_blockdev_ioctl(&OX_OBJ_TO_PTR<fs_user_mount_t>(m->obj)->blockdev, OX_BLOCKDEV_IOCTL_SYNC, 0);
        }
    }
}

// sys_csrand_get answers 0 on success. On false the buffer must not be used; the random module
// then falls back to the clock.
bool common_hal_os_urandom(uint8_t *buffer, size_t length) { return sys_csrand_get(buffer, length) == 0; }
