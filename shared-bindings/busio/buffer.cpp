#include "shared-bindings/busio/buffer.h"

#include "py/binary.h"
#include "shared-bindings/util.h"

busio_buffer_t busio_buffer_select(ox_obj_t buffer, ox_int_t start, ox_int_t end, unsigned flags) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(buffer, &info, flags);
    size_t align;
    size_t item_size = ox_binary_get_size('@', char(info.typecode), &align);
    auto first = int32_t(start);
    size_t items = normalize_buffer_bounds(&first, int32_t(end), info.len / item_size);
    return {static_cast<uint8_t *>(info.buf) + size_t(first) * item_size, items * item_size};
}
