// zlib.decompress over the uzlib inflater.
//
// The output is one heap block that the collector does not scan; it grows
// while the inflater asks for room and is finally trimmed and wrapped as the
// bytearray without a copy. Growth is geometric (half the block again, at
// least 256 bytes), so a large result costs few copies; when that much is
// not to be had, the block grows by 256 bytes only before memory is declared
// exhausted.
#include <cstring>

#include "lib/uzlib/uzlib.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/runtime.h"
#include "shared-bindings/zlib/__init__.h"

namespace {

constexpr size_t MIN_GROWTH = 256;

[[noreturn]] void raise_status(int status) {
    ox_obj_t arg = OX_OBJ_NEW_SMALL_INT(status);
    nlr_raise(ox_obj_new_exception_args(&ox_type_ValueError, 1, &arg));
}

// Grows the output, keeping the decoder's offsets. Growing in place costs
// no copy and no second block, so both steps are tried in place before the
// block is moved.
uint8_t *grow_output(uzlib_uncomp *d, uint8_t *out, size_t *capacity) {
    size_t used = static_cast<size_t>(d->dest - out);
    size_t step = *capacity / 2 > MIN_GROWTH ? *capacity / 2 : MIN_GROWTH;
    const size_t sizes[2] = {*capacity > SIZE_MAX - step ? SIZE_MAX : *capacity + step, *capacity + MIN_GROWTH};
    uint8_t *grown = nullptr;
    size_t wanted = 0;
    for (int attempt = 0; attempt < 4 && grown == nullptr; attempt++) {
        wanted = sizes[attempt % 2];
        grown = static_cast<uint8_t *>(m_realloc_maybe(out, wanted, attempt >= 2));
    }
    if (grown == nullptr) {
        m_malloc_fail(wanted);
    }
    *capacity = wanted;
    d->dest_start = grown;
    d->dest = grown + used;
    d->dest_limit = grown + wanted;
    return grown;
}

int parse_wrapper(uzlib_uncomp *d, ox_int_t wbits) {
    if (wbits >= 16) {
        return uzlib_gzip_parse_header(d);
    }
    if (wbits >= 0) {
        return uzlib_zlib_parse_header(d);
    }
    return 0;
}

}  // namespace

ox_obj_t common_hal_zlib_decompress(ox_obj_t data, ox_int_t wbits) {
    ox_buffer_info_t in;
    ox_get_buffer_raise(data, &in, OX_BUFFER_READ);

    uzlib_uncomp *d = m_new<uzlib_uncomp>(1);
    memset(d, 0, sizeof *d);
    uzlib_uncompress_init(d, nullptr, 0);
    // The first guess is the input's size; an empty input still gets a
    // block, so no request is ever for zero bytes.
    size_t capacity = (in.len + 15) & ~static_cast<size_t>(15);
    if (capacity == 0 || capacity < in.len) {
        capacity = 16;
    }
    uint8_t *out = static_cast<uint8_t *>(m_malloc_without_collect(capacity));
    d->source = static_cast<const uint8_t *>(in.buf);
    d->source_limit = d->source + in.len;
    d->dest_start = out;
    d->dest = out;
    d->dest_limit = out + capacity;

    if (parse_wrapper(d, wbits) < 0) {
        raise_status(UZLIB_DATA_ERROR);
    }
    for (;;) {
        int status = uzlib_uncompress_chksum(d);
        if (status == UZLIB_DONE) {
            break;
        }
        if (status < 0) {
            raise_status(status);
        }
        out = grow_output(d, out, &capacity);
    }
    size_t len = static_cast<size_t>(d->dest - out);
    if (len != 0 && len < capacity) {
        out = static_cast<uint8_t *>(m_realloc(out, len));
    }
    m_free(d);
    return ox_obj_new_bytearray_by_ref(len, out);
}
