#include "shared-bindings/util.h"

#include "py/runtime.h"

void raise_deinited_error() {
    ox_raise_ValueError(OX_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

size_t normalize_buffer_bounds(int32_t *start, int32_t end, size_t len) {
    auto length = int64_t(len);
    int64_t first = *start < 0 ? *start + length : *start;
    int64_t last = end < 0 ? end + length : end;
    first = first < 0 ? 0 : first > length ? length : first;
    last = last > length ? length : last;
    *start = int32_t(first);
    return last > first ? size_t(last - first) : 0;
}
