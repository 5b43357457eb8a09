// The Zephyr flash calls, once for every platform: each checks the device
// and the request against what the driver's API table reports (size, page
// size, write block), then dispatches to the driver. A driver sees only
// in-range, aligned requests.
#include <errno.h>

#include <zephyr/drivers/flash.h>

namespace {

// Folds a null device and one that is not ready into a single null result, so callers need one
// test. The cast relies on `dev` being a flash device, as nothing here checks the table's type.
const flash_driver_api *api_of(const struct device *dev) {
    return dev != nullptr && device_is_ready(dev) ? static_cast<const flash_driver_api *>(dev->api) : nullptr;
}

// Compares `len` with the space left instead of adding it to `offset`, since a sum could wrap.
// With size 0x1000, offset 0xF00 leaves 0x100, so a `len` of 0x200 is refused; offset 0x1000
// passes only with `len` 0.
bool in_range(const flash_driver_api *api, const struct device *dev, off_t offset, size_t len) {
    const size_t size = api->get_page_count(dev) * api->get_page_size(dev);
    return offset >= 0 && size_t(offset) <= size && len <= size - size_t(offset);
}

}  // namespace

extern "C" {

int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    const flash_driver_api *api = api_of(dev);
    if (api == nullptr || api->read == nullptr) {
        return -ENOTSUP;
    }
    return in_range(api, dev, offset, len) ? api->read(dev, offset, data, len) : -EINVAL;
}

int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    const flash_driver_api *api = api_of(dev);
    if (api == nullptr || api->write == nullptr) {
        return -ENOTSUP;
    }
    const size_t block = api->get_parameters(dev)->write_block_size;
    // The driver must report a non-zero block size, as it is the divisor. With 4-byte blocks,
    // offset 8 and length 12 pass, while offset 6 is refused.
    if (!in_range(api, dev, offset, len) || size_t(offset) % block != 0 || len % block != 0) {
        return -EINVAL;
    }
    return api->write(dev, offset, data, len);
}

int flash_erase(const struct device *dev, off_t offset, size_t size) {
    const flash_driver_api *api = api_of(dev);
    if (api == nullptr || api->erase == nullptr) {
        return -ENOTSUP;
    }
    const size_t page = api->get_page_size(dev);
    // Both ends must fall on page boundaries: with 0x1000-byte pages, erasing 0x800 bytes at
    // 0x1000 gives -EINVAL.
    if (!in_range(api, dev, offset, size) || size_t(offset) % page != 0 || size % page != 0) {
        return -EINVAL;
    }
    return api->erase(dev, offset, size);
}

const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    const flash_driver_api *api = api_of(dev);
    return api == nullptr ? nullptr : api->get_parameters(dev);
}

// Zero means no usable device, so check it before dividing by it.
size_t flash_get_write_block_size(const struct device *dev) {
    const struct flash_parameters *parameters = flash_get_parameters(dev);
    return parameters == nullptr ? 0 : parameters->write_block_size;
}

size_t flash_get_page_count(const struct device *dev) {
    const flash_driver_api *api = api_of(dev);
    return api == nullptr ? 0 : api->get_page_count(dev);
}

// Multiplying index by size works because the driver reports one size for all pages. `info` is
// left untouched on failure.
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info) {
    const flash_driver_api *api = api_of(dev);
    if (api == nullptr) {
        return -ENOTSUP;
    }
    if (page_index >= api->get_page_count(dev)) {
        return -EINVAL;
    }
    const size_t size = api->get_page_size(dev);
    info->start_offset = off_t(page_index * size);
    info->size = size;
    info->index = page_index;
    return 0;
}

int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
    const flash_driver_api *api = api_of(dev);
    if (api == nullptr) {
        return -ENOTSUP;
    }
    if (offset < 0) {
        return -EINVAL;
    }
    // The division rounds down: offset 0x1234 with 0x1000-byte pages gives page 1, starting at
    // 0x1000. An offset equal to the flash size yields the page count, which the index lookup
    // refuses.
    return flash_get_page_info_by_idx(dev, uint32_t(size_t(offset) / api->get_page_size(dev)), info);
}

}  // extern "C"
