// The storage module below Python: mounting volumes, changing the internal
// drive's protection, and re-creating it.
#pragma once

#include "py/obj.h"

void common_hal_storage_mount(ox_obj_t vfs_obj, const char *path, bool readonly);
void common_hal_storage_umount_path(const char *path);
void common_hal_storage_umount_object(ox_obj_t vfs_obj);
void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection);
ox_obj_t common_hal_storage_getmount(const char *path);
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
