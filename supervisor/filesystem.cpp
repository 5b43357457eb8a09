// The drive's supervisor services in a build without a drive.
//
// No flash block device or FAT volume exists yet, so there is nothing to
// mount, protect, flush or tick, and no file to write. Failing the mount is
// the honest answer: the board then runs in safe mode with the missing-drive
// reason, as it would with an unusable flash chip.
#include "supervisor/filesystem.h"

#include <cerrno>

bool filesystem_init(bool, bool) { return false; }

bool filesystem_present() { return false; }

void filesystem_flush() {}

void filesystem_set_internal_concurrent_write_protection(bool) {}

void filesystem_set_internal_writable_by_usb(bool) {}

void filesystem_set_internal_ignore_write_protection(bool) {}

void filesystem_tick() {}

void filesystem_background() {}

bool filesystem_file_exists(const char *) { return false; }

int filesystem_chdir(const char *) { return -ENODEV; }

int filesystem_update_boot_output(const char *, size_t) { return -ENODEV; }
