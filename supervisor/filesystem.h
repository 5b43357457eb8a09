// The board's drive as the supervisor sees it: mounting at start-up, the
// write-protection switches, flushing, and the tick hooks.
//
// Invariant: filesystem_present() is true exactly when the internal drive is
// mounted. This build has no drive: filesystem_init reports failure (the
// supervisor then starts in safe mode for a missing drive) and the drive is
// never present.
#pragma once

#include <cstddef>
#include <cstdint>

// Mounts the internal drive; false when there is none. With create_allowed
// a volume is created only over a blank area (erased, or no trace of a FAT
// volume); a volume that is there but cannot be mounted is left unchanged
// (filesystem_unmountable). force_create formats whatever the drive holds.
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present();
// The last filesystem_init found a volume it could not mount and left it
// unchanged: the files may still be behind a damaged boot sector.
bool filesystem_unmountable();
void filesystem_flush();
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
// Lets Python code write the internal drive despite the host's write access.
void filesystem_set_internal_ignore_write_protection(bool ignore);
// Called by the supervisor tick in timer context, and by its background work.
void filesystem_tick();
void filesystem_background();

// Whether a regular file of that name exists in the current directory (a
// directory of that name does not count).
bool filesystem_file_exists(const char *name);

// Makes `path` the current directory, as os.chdir does, so that os.getcwd()
// and the paths a program gives relative to it agree. Needs a running
// interpreter instance. 0, -ENODEV when there is no drive, or -ENOENT when
// the directory cannot be entered (the current directory is then unchanged).
[[nodiscard]] int filesystem_chdir(const char *path);

// Replaces "/boot_out.txt" with `text` unless it already holds exactly that
// (an unchanged boot never writes the flash); before rewriting it waits
// 1000 ms with background work running. 0 on success; -ENODEV when there is
// no drive.
[[nodiscard]] int filesystem_update_boot_output(const char *text, size_t length);

// ---- The internal drive's volume and the protection flags of any volume ----

struct fs_user_mount_t;

// The internal drive's volume, or null when it is not mounted.
fs_user_mount_t *filesystem_tavrix();
// The internal drive as USB serves it to the host: the mounted volume, or
// the raw drive when it holds a volume that cannot be mounted (so the host
// can copy files off or restore an image); null when there is nothing to serve.
fs_user_mount_t *filesystem_usb_drive();
// The volume that serves `path` and the path below its mount point, or null.
fs_user_mount_t *filesystem_for_path(const char *path, const char **rest);
// True unless both USB-writable and concurrent-write protection are set;
// ignoring protection makes it true in any case.
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
// True when protection is off, or USB-writable or ignore-protection is set.
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore);
// Test-and-set of the USB host's claim on the drive; true when it was free.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// The FAT engine's timestamp word for new and changed entries (fixed:
// 2016-09-01 16:43:34) and the serial number of a new volume.
uint32_t get_fattime();
uint32_t make_volid();
