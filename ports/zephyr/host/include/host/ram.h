// The simulated board's RAM: one 256 KiB mapping that stands for the chip's SRAM.
//
// Invariant: after z_host_ram_map() succeeds, [base, base + Z_HOST_SRAM_SIZE) is
// readable and writable and nothing else of the program lives inside it. Its first
// Z_HOST_RAM_STATIC_SIZE bytes play the firmware's static data; the interpreter
// thread's stack sits at the very bottom of that part (so an overflow runs into the
// unmapped guard page below RAM and faults at once); everything from
// base + Z_HOST_RAM_STATIC_SIZE to the end of RAM is left for the outer heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum : uintptr_t {
    // Where the chip's SRAM starts. The normal host build maps RAM exactly here; the
    // sanitizer build keeps AddressSanitizer's shadow memory in this range on i386,
    // so there RAM goes wherever the system places it.
    Z_HOST_SRAM_ADDRESS = 0x20000000u,
};

enum : size_t {
    Z_HOST_SRAM_SIZE = 256u * 1024u,
    // The board's static data: the firmware's .data/.bss, the kernel's objects and
    // the main thread's stack. What is left (188,376 bytes) is the outer heap.
    Z_HOST_RAM_STATIC_SIZE = 73768u,
    // The interpreter (main) thread's stack. 24 KiB is what the board gives its main
    // thread: deep enough for the compiler's recursion and nested calls at the
    // interpreter's recursion limit (stack size minus 1024 bytes).
#ifdef TAVRIX_SANITIZE
    Z_HOST_MAIN_STACK_SIZE = 64u * 1024u,  // sanitizer frames are several times larger
#else
    Z_HOST_MAIN_STACK_SIZE = 24u * 1024u,
#endif
};

static_assert(Z_HOST_RAM_STATIC_SIZE + 188376u == Z_HOST_SRAM_SIZE,
              "the outer heap region is the board's 188,376 bytes");
static_assert(Z_HOST_MAIN_STACK_SIZE < Z_HOST_RAM_STATIC_SIZE,
              "the main stack lives inside the static data");

// Maps RAM (and a no-access guard page right below it). With `at_board_address`
// the mapping must land at Z_HOST_SRAM_ADDRESS. Idempotent: a second call does
// nothing. Returns 0, or a negative errno when the range cannot be mapped.
[[nodiscard]] int z_host_ram_map(bool at_board_address);

// Base of RAM; null before z_host_ram_map() succeeded.
uint8_t *z_host_ram_base(void);

// The interpreter thread's stack: the lowest Z_HOST_MAIN_STACK_SIZE bytes of RAM.
uint8_t *z_host_main_stack_base(void);

#ifdef __cplusplus
}
#endif
