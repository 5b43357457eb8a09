// The board's drive as the supervisor sees it: mounting at start-up, the
// write-protection switches, flushing, and the tick hooks.
//
// Invariant: filesystem_present() is true exactly when the internal drive is
// mounted. This build has no drive: filesystem_init reports failure (the
// supervisor then starts in safe mode for a missing drive) and the drive is
// never present.
#pragma once

#include <cstddef>

// Mounts (or, when allowed, creates) the internal drive; false when there is
// no drive.
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present();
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

// Makes `path` the current directory. 0, or -ENODEV when there is no drive.
[[nodiscard]] int filesystem_chdir(const char *path);

// Replaces "/boot_out.txt" with `text` unless it already holds exactly that
// (an unchanged boot never writes the flash); before rewriting it waits
// 1000 ms with background work running. 0 on success; -ENODEV when there is
// no drive.
[[nodiscard]] int filesystem_update_boot_output(const char *text, size_t length);
