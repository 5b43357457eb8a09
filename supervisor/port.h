// What the supervisor asks of the board port: start-up, the clock, sleeping
// and waking, the warm-reset word, resetting, and the board hooks (the outer
// heap is in supervisor/port_heap.h).
//
// Invariant: everything here is called from the interpreter (main) thread,
// except port_wake_main_task, which any context may call, and
// port_get_raw_ticks, which is safe in timer and interrupt context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/safe_mode.h"

// Start-up. Sets the interpreter thread's priority and prepares the tick
// timer; answers the safe-mode reason the port has found (none on this board).
safe_mode_t port_init();

// Clock: 1/1024 s ticks since start-up, with the 1/32768 s remainder (0..31)
// in *subticks when that is not null.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// The periodic supervisor tick (every 1/1024 s, calls supervisor_tick).
void port_enable_tick();
void port_disable_tick();

// Sleeping. port_interrupt_after_ticks arms a wake-up `ticks` supervisor ticks
// from now, kept only when earlier than a wake-up already armed.
// port_idle_until_interrupt blocks until port_wake_main_task has been called
// since the previous idle returned, or the armed wake-up time has come, then
// disarms it. A wake given after the caller last checked its conditions and
// before it went to sleep always ends the sleep.
void port_interrupt_after_ticks(uint32_t ticks);
void port_idle_until_interrupt();
void port_wake_main_task();

// The word that survives a warm reset (kept in the board's retained RAM; 0
// after a power-up).
uint32_t port_get_saved_word();
void port_set_saved_word(uint32_t value);
bool port_boot_button_pressed();

// Warm reboot of the chip.
[[noreturn]] void reset_cpu();

// Bounds of the interpreter thread's machine stack.
uint32_t *port_stack_get_limit();
uint32_t *port_stack_get_top();
size_t port_stack_get_size();

// Board hooks; this board has nothing to do in any of them.
void reset_port();
void reset_board();
void board_init();
void port_boot_info();
void reset_all_pins();
void init_rxtx_leds();
void stack_init();
void port_background_task();
// Extra collector roots the port holds (none on this board).
void port_gc_collect();
