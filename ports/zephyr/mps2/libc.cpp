// What the C library asks of the platform on the emulated Cortex-M4.
//
// The C library's allocator gets no arena: the board's RAM after static data
// belongs to the outer heap, so malloc() answers null and the outer heap
// (supervisor/port_heap.cpp) finds its region free. A failed assert and abort
// report on the kernel console and end the run with status 134, as an
// aborted process does on the host.
#include <errno.h>
#include <stddef.h>

#include <mps2/semihosting.h>
#include <zephyr/sys/printk.h>

namespace {

constexpr int ABORT_EXIT_STATUS = 134;

}  // namespace

extern "C" {

void *_sbrk(ptrdiff_t) {
    errno = ENOMEM;
    return reinterpret_cast<void *>(-1);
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
