// The storage module's operations: mount entries on the collected heap,
// protection flags of the mounted FAT volumes, and erasing the drive.
#include "shared-bindings/storage/__init__.h"

#include <zephyr/kernel.h>

#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/errno_text.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/usb.h"

namespace {

// The absolute form of a mount path: a trailing "/" names the same mount
// point ("/sd/" is "/sd"). A new unscanned heap block.
const char *mount_point(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    size_t len = std::strlen(abs);
    // Stopping at length 1 keeps the root as "/", while "/sd//" is cut to "/sd".
    while (len > 1 && abs[len - 1] == '/') {
        len--;
    }
    auto *text = static_cast<char *>(m_malloc_without_collect(len + 1));
    std::memcpy(text, abs, len);
    text[len] = '\0';
    return text;
}

void set_protection(fs_user_mount_t *vfs, bool readonly, bool disable_concurrent_write_protection) {
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, !disable_concurrent_write_protection);
    blockdev_unlock(vfs);
}

}  // namespace

void common_hal_storage_mount(ox_obj_t vfs_obj, const char *path, bool readonly) {
    const char *text = mount_point(path);
    const size_t len = std::strlen(text);
    auto *entry = m_new<ox_vfs_mount_t>(1);
    entry->str = text;
    entry->len = len;
    entry->obj = vfs_obj;
    entry->next = nullptr;
    const bool is_root = len == 1;
    if (!is_root && ox_vfs_import_stat(text) != OX_IMPORT_STAT_DIR) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Mount point directory missing"));
    }
    const char *rest;
    ox_vfs_mount_t *existing = ox_vfs_lookup_path(text, &rest);
    const bool allowed = existing == OX_VFS_ROOT || existing == OX_VFS_NONE || (existing->len == 1 && !is_root);
    if (!allowed) {
        ox_raise_OSError(OX_EPERM);
    }
    ox_obj_t call[4];
    ox_load_method(vfs_obj, OX_QSTR_mount, call);
    call[2] = ox_obj_new_bool(readonly);
    call[3] = ox_const_false;
    ox_call_method_n_kw(2, 0, call);
    auto *vfs = OX_OBJ_TO_PTR<fs_user_mount_t>(vfs_obj);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);
    ox_vfs_mount_insert(entry);
}

void common_hal_storage_umount_path(const char *path) {
    ox_vfs_umount(ox_obj_new_str_from_cstr(mount_point(path)));
}

void common_hal_storage_umount_object(ox_obj_t vfs_obj) { ox_vfs_umount(vfs_obj); }

void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection) {
    const char *abs = mount_point(path);
    const char *rest;
    fs_user_mount_t *vfs = filesystem_for_path(abs, &rest);
    if (vfs == nullptr || (rest[0] != '\0' && std::strcmp(abs, "/") != 0)) {
        ox_raise_OSError(OX_EINVAL);
    }
    if (vfs != filesystem_tavrix()) {
        set_protection(vfs, readonly, disable_concurrent_write_protection);
        return;
    }
    // The USB host's drive changes hands between two host writes: a host
    // that loses its write access is refused from its next write on, and
    // what it wrote before is on flash before Python writes anything. The
    // drive's sync is native, so nothing can raise while writes are held.
    usb_drive_hold_writes();
    set_protection(vfs, readonly, disable_concurrent_write_protection);
    const DRESULT synced = ox_vfs_fat_diskio.disk_ioctl(vfs, CTRL_SYNC, nullptr);
    usb_drive_release_writes();
    if (synced != RES_OK) {
        ox_raise_OSError(OX_EIO);
    }
}

ox_obj_t common_hal_storage_getmount(const char *path) {
    const char *point = mount_point(path);
    ox_vfs_mount_t *m = ox_vfs_mount_at(point, std::strlen(point));
    if (m == nullptr) {
        ox_raise_OSError(OX_EINVAL);
    }
    return m->obj;
}

void common_hal_storage_erase_filesystem(bool extended) {
    if (extended) {
        ox_raise_msg_varg(&ox_type_NotImplementedError, OX_ERROR_TEXT("%q=%q"), OX_QSTR_extended, OX_QSTR_True);
    }
    k_msleep(1000);
    (void)filesystem_init(false, true);
    // The reset follows whatever filesystem_init reports, as its result is discarded.
    reset_cpu();
}
