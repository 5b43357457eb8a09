// The board's kernel configuration, as the firmware reads it (CONFIG_* values).
//
// Invariant: every value matches the board's configuration, except that on the host
// CONFIG_SRAM_BASE_ADDRESS is the address RAM was mapped at (the board's
// 0x20000000 in the normal build, a system-chosen address in the sanitizer build),
// so it is an expression that must not be used in #if.
#pragma once

#include <host/ram.h>

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 32768
#define CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC 32768
#define CONFIG_SRAM_BASE_ADDRESS ((uintptr_t)z_host_ram_base())
// In KiB, as the kernel's configuration gives it.
#define CONFIG_SRAM_SIZE 256
#ifdef TAVRIX_SANITIZE
// Sanitizer frames are several times the chip's: the sanitizer build gives the
// main thread more of the static region so the same programs fit.
#define CONFIG_MAIN_STACK_SIZE 65536
#else
#define CONFIG_MAIN_STACK_SIZE 24576
#endif
// The C library's heap: a fixed arena inside the static data, so the outer
// heap's region after it is the port's alone.
#define CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE 4096
#define CONFIG_MAIN_THREAD_PRIORITY 0
#define CONFIG_THREAD_STACK_INFO 1
#define CONFIG_INIT_STACKS 1
#define CONFIG_BOARD "orvane_kestle_nrf52840_devev"
#define CONFIG_SOC "nrf52840"

static_assert(CONFIG_MAIN_STACK_SIZE == Z_HOST_MAIN_STACK_SIZE, "one main stack size");
static_assert(CONFIG_SRAM_SIZE * 1024 == Z_HOST_SRAM_SIZE, "one RAM size");
