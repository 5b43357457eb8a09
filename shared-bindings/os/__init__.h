// The os module's operations below Python: paths are made absolute against
// the current directory and resolved through the mount table.
//
// Invariant: cwd_path is always an absolute path without "." or ".."
// components once set; a failing chdir leaves it and the current mount as
// they were.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// `path` made absolute and, when it has ".." components, normalised: the
// result is a new unscanned heap block. ".." at the root stays at the root.
const char *common_hal_os_path_abspath(const char *path);

void common_hal_os_chdir(const char *path);
ox_obj_t common_hal_os_getcwd();
ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_);
ox_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
ox_obj_t common_hal_os_stat(const char *path);
ox_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, ox_obj_t times);
void common_hal_os_sync();
bool common_hal_os_urandom(uint8_t *buffer, size_t length);
