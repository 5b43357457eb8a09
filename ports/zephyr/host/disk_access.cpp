// The simulated board's disk layer: a list of named disks.
#include <zephyr/storage/disk_access.h>

#include <errno.h>
#include <string.h>

#include <mutex>

namespace {

// Keeps registered disks in a singly linked list threaded through the callers' own disk_info
// objects, with one mutex around registration and lookup.
std::mutex disks_lock;
disk_info *disks = nullptr;

}  // namespace

extern "C" int disk_access_register(struct disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> hold(disks_lock);
    // Names are unique: a second disk with a listed name gets -EALREADY.
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (strcmp(d->name, disk->name) == 0) {
            return -EALREADY;
        }
    }
    // The object itself is linked, not a copy, so it must outlive the list.
    disk->next = disks;
    disks = disk;
    return 0;
}

extern "C" struct disk_info *disk_access_find(const char *name) {
    std::lock_guard<std::mutex> hold(disks_lock);
    for (disk_info *d = disks; d != nullptr; d = d->next) {
        if (strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}
