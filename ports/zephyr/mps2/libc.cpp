// What the C library asks of the platform on the emulated Cortex-M4.
//
// The C library's allocator gets a fixed arena of
// CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE bytes inside the static data, as on the
// board: the RAM after static data belongs to the outer heap
// (supervisor/port_heap.cpp), which finds its region free. A failed assert and abort
// report on the kernel console and end the run with status 134, as an
// aborted process does on the host.
#include <errno.h>
#include <stddef.h>

#include <mps2/semihosting.h>
#include <zephyr/autoconf.h>
#include <zephyr/sys/printk.h>

namespace {

constexpr int ABORT_EXIT_STATUS = 134;

alignas(8) char arena[CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE];
size_t arena_used = 0;

}  // namespace

extern "C" {

void *_sbrk(ptrdiff_t increment) {
    if (increment < 0 || size_t(increment) > sizeof arena - arena_used) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    void *start = arena + arena_used;
    arena_used += size_t(increment);
    return start;
}

[[noreturn]] void __assert_func(const char *file, int line, const char *function, const char *expression) {
    printk("assertion \"%s\" failed: file \"%s\", line %d, function %s\n", expression, file, line,
           function != nullptr ? function : "?");
    mps2::semihost_exit(ABORT_EXIT_STATUS);
}

[[noreturn]] void abort() {
    printk("abort\n");
    mps2::semihost_exit(ABORT_EXIT_STATUS);
}

}  // extern "C"
