// The board's fixed flash partitions, all on the chip's internal flash.
#include <errno.h>
#include <string.h>

#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

namespace {

// Offsets are from the start of the device. The two areas touch: the journal ends at 0xFE000,
// where nvm begins.
const struct flash_area areas[] = {
    {FIXED_PARTITION_ID(nvm_partition), 0xFE000, 0x2000, &z_device_flash_controller, "nvm"},
    {FIXED_PARTITION_ID(flash_journal_partition), 0xFD000, 0x1000, &z_device_flash_controller,
     "flash_journal"},
};

const struct flash_area *find(int id) {
    for (const struct flash_area &area : areas) {
        if (area.fa_id == id) {
            return &area;
        }
    }
    return nullptr;
}

// `off` is relative to the area. The device-wide check in `flash_read` and its siblings would let
// a request run into the neighbouring partition; here 16 bytes at 0xFF8 of the journal are
// refused, 8 are accepted.
bool in_area(const struct flash_area *fa, off_t off, size_t len) {
    return fa != nullptr && off >= 0 && size_t(off) <= fa->fa_size && len <= fa->fa_size - size_t(off);
}

}  // namespace

extern "C" {

// Hands out a pointer into the static table, which stays valid for the whole run, so closing has
// nothing to release. An unknown id leaves `*fa` unchanged.
int flash_area_open(uint8_t id, const struct flash_area **fa) {
    const struct flash_area *area = find(id);
    if (area == nullptr) {
        return -ENOENT;
    }
    *fa = area;
    return 0;
}

void flash_area_close(const struct flash_area *) {}

int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len) {
    // A null `fa` fails the check before it is dereferenced.
    return in_area(fa, off, len) ? flash_read(fa->fa_dev, fa->fa_off + off, dst, len) : -EINVAL;
}

int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len) {
    return in_area(fa, off, len) ? flash_write(fa->fa_dev, fa->fa_off + off, src, len) : -EINVAL;
}

int flash_area_erase(const struct flash_area *fa, off_t off, size_t len) {
    // Page alignment is checked later, by `flash_erase`, on the device offset.
    return in_area(fa, off, len) ? flash_erase(fa->fa_dev, fa->fa_off + off, len) : -EINVAL;
}

// `*count` is the capacity of `sectors` on entry and the number filled on success. On failure it
// keeps its value, though some entries may already be written.
int flash_area_get_sectors(int fa_id, uint32_t *count, struct flash_sector *sectors) {
    const struct flash_area *area = find(fa_id);
    if (area == nullptr) {
        return -ENOENT;
    }
    uint32_t filled = 0;
    for (off_t at = 0; size_t(at) < area->fa_size;) {
        struct flash_pages_info info;
        const int err = flash_get_page_info_by_offs(area->fa_dev, area->fa_off + at, &info);
        if (err != 0) {
            return err;
        }
        // Tested before storing, so an exact fit succeeds: 0x2000 bytes in 0x1000-byte pages need
        // a capacity of 2.
        if (filled == *count) {
            return -ENOMEM;
        }
        sectors[filled].fs_off = at;
        sectors[filled].fs_size = info.size;
        ++filled;
        at += off_t(info.size);
    }
    *count = filled;
    return 0;
}

uint8_t flash_area_erased_val(const struct flash_area *fa) {
    const struct flash_parameters *parameters = flash_get_parameters(fa->fa_dev);
    // An unready device has no parameters, so 0xFF is assumed.
    return parameters == nullptr ? 0xFF : parameters->erase_value;
}

const char *flash_area_label(const struct flash_area *fa) { return fa->fa_label; }

const struct device *flash_area_get_device(const struct flash_area *fa) { return fa->fa_dev; }

void flash_area_foreach(flash_area_cb_t user_cb, void *user_data) {
    for (const struct flash_area &area : areas) {
        user_cb(&area, user_data);
    }
}

}  // extern "C"
