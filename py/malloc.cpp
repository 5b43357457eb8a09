// The allocation front end: request flags turned into collector flags, and
// MemoryError for the raising forms.

#include <cstdint>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"

// The m_malloc forms differ only in the flags they pass here; the realloc forms bypass it and go
// straight to the collector.
void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    // The sense flips: the collector is told what to skip, so a block requested without
    // M_MALLOC_COLLECT must not hold the only reference to a heap object.
    if ((flags & M_MALLOC_COLLECT) == 0) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    // The collector zeroes every allocation, so M_MALLOC_ENSURE_ZEROED needs
    // no work here.
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc0(size_t num_bytes) { return m_malloc(num_bytes); }

// Without M_MALLOC_RAISE_ERROR a failure comes back as null, which the caller must test.
void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED);
}

// The block may move, so callers must replace their old pointer with the result.
void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *moved = gc_realloc(ptr, new_num_bytes, true);
    if (moved == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return moved;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }

// Never returns, so callers need no path after it. A locked heap is tested first because the size
// is then not the cause.
void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    ox_raise_msg_varg(&ox_type_MemoryError, OX_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      static_cast<unsigned>(num_bytes));
}

size_t m_array_bytes(size_t count, size_t elem_size) {
    size_t bytes;
    // With a 64-bit size_t, 2^60 elements of 16 bytes would wrap to 0; raising here stops that
    // reaching the allocator as a tiny request.
    if (__builtin_mul_overflow(count, elem_size, &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    return bytes;
}
