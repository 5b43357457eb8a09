// nvm.ByteArray over the "nvm" flash area.
//
// Flash can only clear bits between erases, so every write rebuilds whole
// pages: the page's old bytes are read into a buffer, the new ones copied in,
// the page erased and written back.
#include "shared-bindings/nvm/ByteArray.h"

#include <algorithm>
#include <cstring>

#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>

#include "py/misc.h"

namespace {

const struct flash_area *nvm_area = nullptr;
size_t nvm_erase_size = 0;

// Opens the area on first use; false when it cannot be opened.
bool nvm_open() {
    if (nvm_area != nullptr) {
        return true;
    }
    const struct flash_area *area;
    if (flash_area_open(FIXED_PARTITION_ID(nvm_partition), &area) != 0) {
        return false;
    }
    struct flash_pages_info info;
    if (flash_get_page_info_by_offs(flash_area_get_device(area), area->fa_off, &info) != 0) {
        flash_area_close(area);
        return false;
    }
    nvm_erase_size = info.size;
    nvm_area = area;
    return true;
}

// Rewrites the page at `page_start` with the bytes of [start, start + len)
// that fall into it; `page` is nvm_erase_size bytes of scratch.
bool rewrite_page(uint32_t page_start, uint32_t start, const uint8_t *data, uint32_t len, uint8_t *page) {
    if (flash_area_read(nvm_area, page_start, page, nvm_erase_size) != 0) {
        return false;
    }
    uint32_t from = std::max(start, page_start);
    uint32_t to = std::min<uint32_t>(start + len, page_start + nvm_erase_size);
    std::memcpy(page + (from - page_start), data + (from - start), to - from);
    if (flash_area_erase(nvm_area, page_start, nvm_erase_size) != 0) {
        return false;
    }
    return flash_area_write(nvm_area, page_start, page, nvm_erase_size) == 0;
}

}  // namespace

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *) {
    return nvm_open() ? uint32_t(nvm_area->fa_size) : 0;
}

void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *, uint32_t start, uint32_t len, uint8_t *out) {
    if (len == 0 || !nvm_open() || flash_area_read(nvm_area, start, out, len) != 0) {
        std::memset(out, 0xFF, len);
    }
}

bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *, uint32_t start, const uint8_t *data,
                                        uint32_t len) {
    if (len == 0) {
        return true;
    }
    if (!nvm_open()) {
        return false;
    }
    auto *page = static_cast<uint8_t *>(m_malloc(nvm_erase_size));
    bool ok = true;
    uint32_t first = start - start % nvm_erase_size;
    for (uint32_t page_start = first; ok && page_start < start + len; page_start += nvm_erase_size) {
        ok = rewrite_page(page_start, start, data, len, page);
    }
    m_free(page);
    return ok;
}
