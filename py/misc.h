// The allocation front end used by all interpreter code, and small helpers.
//
// Invariant: the raising forms never return null for a non-zero size; a
// request for 0 bytes that yields null never raises.
#pragma once

#include <cstddef>
#include <cstdint>

// Request flags of m_malloc_helper.
inline constexpr unsigned M_MALLOC_ENSURE_ZEROED = 0x01;
inline constexpr unsigned M_MALLOC_RAISE_ERROR = 0x02;
inline constexpr unsigned M_MALLOC_COLLECT = 0x04;  // contents are scanned
inline constexpr unsigned M_MALLOC_WITH_FINALISER = 0x08;

void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// Typed forms. The element count is checked for wrap-around: an impossible
// size raises MemoryError instead of returning a short block.
size_t m_array_bytes(size_t count, size_t elem_size);
template <typename T> inline T *m_new(size_t count) {
    return static_cast<T *>(m_malloc(m_array_bytes(count, sizeof(T))));
}
// count * elem_size, or SIZE_MAX when the product wraps: no allocation can
// have that size, so the maybe forms then answer null without raising.
inline size_t m_array_bytes_saturated(size_t count, size_t elem_size) {
    size_t bytes;
    return __builtin_mul_overflow(count, elem_size, &bytes) ? SIZE_MAX : bytes;
}
template <typename T> inline T *m_new_maybe(size_t count) {
    return static_cast<T *>(m_malloc_maybe(m_array_bytes_saturated(count, sizeof(T))));
}
template <typename T> inline T *m_renew(T *ptr, size_t new_count) {
    return static_cast<T *>(m_realloc(ptr, m_array_bytes(new_count, sizeof(T))));
}
template <typename T> inline T *m_new_obj_var(size_t extra_count, size_t extra_elem) {
    size_t extra = m_array_bytes(extra_count, extra_elem);
    if (extra > SIZE_MAX - sizeof(T)) {
        m_malloc_fail(SIZE_MAX);
    }
    return static_cast<T *>(m_malloc(sizeof(T) + extra));
}

// Python stack: bump allocation of call frames, released last in, first out.
void ox_pystack_init(void *start, void *end);
void *ox_pystack_alloc(size_t n_bytes);
void ox_pystack_free(void *ptr);
size_t ox_pystack_usage();

// Machine-stack depth check.
void ox_stack_ctrl_init();
void ox_stack_set_top(void *top);
void ox_stack_set_limit(size_t limit);
size_t ox_stack_usage();
void ox_cstack_check();
// Zeroes the machine stack below the caller's frame that earlier, deeper
// frames used (down to the deepest depth check since the last clear, with a
// margin for the frames below it, never below the depth limit). The
// collector takes every word between its own frame and the top for a root,
// and new frames leave slots unwritten: words of frames that have ended
// would otherwise keep dead objects alive. Called where deep work has just
// ended: after compiling, and when a handler takes over an exception.
void ox_stack_clear_dead();

inline constexpr size_t OX_ARRAY_SIZE(const auto &a) { return sizeof(a) / sizeof(a[0]); }
