// The image's vector table and reset entry on the emulated Cortex-M4.
//
// Two stacks: handlers run on a small stack of their own (MSP), the
// interpreter thread on the board's 24 KiB main stack at the bottom of RAM
// (PSP). A thread that overran its stack therefore still gets a working fault
// handler, which reports the fault on the kernel console and ends the run
// with status 139 instead of locking the core up.
#include <stdint.h>
#include <string.h>

#include <mps2/machine.h>
#include <mps2/semihosting.h>
#include <zephyr/sys/printk.h>

extern "C" {

extern uint32_t z_mps2_data_start[], z_mps2_data_end[], z_mps2_data_load[];
extern uint32_t z_mps2_bss_start[], z_mps2_bss_end[];
extern char z_mps2_main_stack_end[];
using init_fn = void (*)();
extern init_fn __init_array_start[], __init_array_end[];

[[noreturn]] void z_mps2_reset();
[[noreturn]] void z_mps2_board_main();
void z_mps2_uart_init();
void z_mps2_main_stack_fill();
void z_mps2_systick_handler();
void z_mps2_uart0_rx_handler();

}  // extern "C"

namespace {

constexpr size_t HANDLER_STACK_WORDS = 512;
constexpr int FAULT_EXIT_STATUS = 139;
constexpr int IRQ_COUNT = 32;

alignas(8) __attribute__((section(".noinit.handler_stack"))) uint32_t handler_stack[HANDLER_STACK_WORDS];

// Where the fault happened, from the frame the core pushed on the stack that
// was in use.
[[noreturn]] void report_fault(const uint32_t *frame) {
    printk("fault: CFSR %08lx HFSR %08lx PC %08lx LR %08lx\n", (unsigned long)*mps2::SCB_CFSR,
           (unsigned long)*reinterpret_cast<volatile uint32_t *>(0xE000ED2Cu),
           (unsigned long)(frame != nullptr ? frame[6] : 0), (unsigned long)(frame != nullptr ? frame[5] : 0));
    mps2::semihost_exit(FAULT_EXIT_STATUS);
}

// The frame is readable only when stacking itself did not fault.
extern "C" [[noreturn]] void z_mps2_fault(uint32_t exc_return, uint32_t *psp, uint32_t *msp) {
    const bool stacking_failed = (*mps2::SCB_CFSR & ((1u << 4) | (1u << 12))) != 0;
    uint32_t *frame = (exc_return & 4u) != 0 ? psp : msp;
    report_fault(stacking_failed ? nullptr : frame);
}

__attribute__((naked)) void fault_handler() {
    __asm__ volatile(
        "mov r0, lr\n\t"
        "mrs r1, psp\n\t"
        "mrs r2, msp\n\t"
        "b z_mps2_fault\n\t");
}

void unexpected_interrupt() {
    printk("unexpected interrupt %lu\n", (unsigned long)(*mps2::SCB_ICSR & 0x1FFu));
    mps2::semihost_exit(FAULT_EXIT_STATUS);
}

// Starts `entry` in thread mode on the process stack `top`; never returns.
__attribute__((naked, noreturn)) void start_thread(void (*)(), char *) {
    __asm__ volatile(
        "msr psp, r1\n\t"
        "movs r2, #2\n\t"
        "msr control, r2\n\t"
        "isb\n\t"
        "bx r0\n\t");
}

using vector_t = void (*)();

struct vector_table {
    uint32_t *initial_sp;
    vector_t handlers[15 + IRQ_COUNT];
};

constexpr vector_table make_vectors() {
    vector_table t = {handler_stack + HANDLER_STACK_WORDS, {}};
    for (vector_t &v : t.handlers) {
        v = unexpected_interrupt;
    }
    t.handlers[0] = z_mps2_reset;
    for (int fault = 2; fault <= 5; fault++) {  // HardFault, MemManage, BusFault, UsageFault
        t.handlers[fault] = fault_handler;
    }
    t.handlers[14] = z_mps2_systick_handler;
    t.handlers[15 + mps2::UART0_RX_IRQ] = z_mps2_uart0_rx_handler;
    return t;
}

}  // namespace

__attribute__((section(".vectors"), used)) const vector_table z_mps2_vectors = make_vectors();

// Before .data and .bss are set up nothing here may rely on them; the FPU is
// switched on before any code that could use it.
void z_mps2_reset() {
    *mps2::SCB_CPACR = *mps2::SCB_CPACR | (0xFu << 20);
    __asm__ volatile("dsb\n\tisb" : : : "memory");
    for (uint32_t *from = z_mps2_data_load, *to = z_mps2_data_start; to < z_mps2_data_end;) {
        *to++ = *from++;
    }
    for (uint32_t *to = z_mps2_bss_start; to < z_mps2_bss_end;) {
        *to++ = 0;
    }
    // Faults are told apart instead of all escalating to HardFault; division
    // by zero traps instead of answering 0.
    *mps2::SCB_SHCSR = *mps2::SCB_SHCSR | (7u << 16);
    *mps2::SCB_CCR = *mps2::SCB_CCR | (1u << 4);
    z_mps2_uart_init();
    z_mps2_main_stack_fill();
    for (init_fn *fn = __init_array_start; fn < __init_array_end; fn++) {
        (*fn)();
    }
    start_thread(z_mps2_board_main, z_mps2_main_stack_end);
}
