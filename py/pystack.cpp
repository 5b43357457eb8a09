// The Python stack: call frames and short-lived argument arrays, bump
// allocated and released last in, first out.

#include <cassert>
#include <cstdint>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

constexpr size_t PYSTACK_ALIGN = 8;

[[noreturn]] void pystack_exhausted() {
    ox_obj_t arg = OX_OBJ_NEW_QSTR(OX_QSTR_pystack_space_exhausted);
    nlr_raise(ox_obj_new_exception_args(&ox_type_RuntimeError, 1, &arg));
}

}  // namespace

// Only sizes are rounded later, so blocks are 8-byte aligned only if start is.
void ox_pystack_init(void *start, void *end) {
    OX_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    OX_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    OX_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *ox_pystack_alloc(size_t n_bytes) {
    // Rounding adds 7, so a size near SIZE_MAX would wrap to a small one and pass the room check.
    if (n_bytes > SIZE_MAX - (PYSTACK_ALIGN - 1)) {
        pystack_exhausted();
    }
    // Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, while 0 stays 0 and leaves the top
    // unmoved.
    size_t n = (n_bytes + PYSTACK_ALIGN - 1) & ~(PYSTACK_ALIGN - 1);
    uint8_t *cur = OX_STATE_THREAD(pystack_cur);
    // Comparing with the room left avoids forming a pointer past the end; an exact fit succeeds.
    if (n > static_cast<size_t>(OX_STATE_THREAD(pystack_end) - cur)) {
        pystack_exhausted();
    }
    OX_STATE_THREAD(pystack_cur) = cur + n;
    return cur;
}

// Drops the block at ptr together with everything allocated after it.
void ox_pystack_free(void *ptr) {
    uint8_t *p = static_cast<uint8_t *>(ptr);
    assert(p >= OX_STATE_THREAD(pystack_start) && p <= OX_STATE_THREAD(pystack_cur));
    OX_STATE_THREAD(pystack_cur) = p;
}

size_t ox_pystack_usage() { return OX_STATE_THREAD(pystack_cur) - OX_STATE_THREAD(pystack_start); }
