// The board's kernel configuration (CONFIG_* values) on the emulated Cortex-M4.
//
// Invariant: every value the firmware reads is the board's: its 32768 Hz
// kernel clock, its 256 KiB of RAM at 0x20000000 and its 24 KiB main stack.
// The machine's own figures (its 25 MHz core clock) are in mps2/machine.h.
#pragma once

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 32768
#define CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC 32768
#define CONFIG_SRAM_BASE_ADDRESS 0x20000000u
// In KiB, as the kernel's configuration gives it.
#define CONFIG_SRAM_SIZE 256
#define CONFIG_MAIN_STACK_SIZE 24576
// The C library's heap: a fixed arena inside the static data (libc.cpp).
#define CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE 4096
#define CONFIG_MAIN_THREAD_PRIORITY 0
#define CONFIG_THREAD_STACK_INFO 1
#define CONFIG_INIT_STACKS 1
#define CONFIG_BOARD "orvane_kestle_nrf52840_devev"
#define CONFIG_SOC "nrf52840"
