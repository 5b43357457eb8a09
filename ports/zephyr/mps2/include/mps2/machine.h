// The parts of QEMU's mps2-an386 machine (a Cortex-M4 with the CMSDK
// peripherals) that the platform layer drives.
//
// Invariant: addresses and bits are the machine's; nothing else in the
// firmware touches these registers.
#pragma once

#include <stdint.h>

namespace mps2 {

// The core and peripheral clock.
inline constexpr uint32_t SYSCLK_HZ = 25000000;

// CMSDK APB UART: UART0 is the console, UART1 the kernel console.
struct cmsdk_uart {
    volatile uint32_t data;
    volatile uint32_t state;      // STATE_*
    volatile uint32_t ctrl;       // CTRL_*
    volatile uint32_t intstatus;  // write 1s to clear (INT_*)
    volatile uint32_t bauddiv;
};
inline constexpr uint32_t UART_STATE_TX_FULL = 1u << 0;
inline constexpr uint32_t UART_STATE_RX_FULL = 1u << 1;
inline constexpr uint32_t UART_CTRL_TX_EN = 1u << 0;
inline constexpr uint32_t UART_CTRL_RX_EN = 1u << 1;
inline constexpr uint32_t UART_CTRL_RX_INT_EN = 1u << 3;
inline constexpr uint32_t UART_INT_RX = 1u << 1;
inline cmsdk_uart *const UART0 = reinterpret_cast<cmsdk_uart *>(0x40004000u);
inline cmsdk_uart *const UART1 = reinterpret_cast<cmsdk_uart *>(0x40005000u);
inline constexpr int UART0_RX_IRQ = 0;

// System control space.
struct systick_regs {
    volatile uint32_t ctrl;
    volatile uint32_t load;
    volatile uint32_t val;
    volatile uint32_t calib;
};
inline systick_regs *const SYSTICK = reinterpret_cast<systick_regs *>(0xE000E010u);
inline constexpr uint32_t SYSTICK_ENABLE = 1u << 0;
inline constexpr uint32_t SYSTICK_TICKINT = 1u << 1;
inline constexpr uint32_t SYSTICK_CLKSOURCE_CPU = 1u << 2;
inline constexpr uint32_t SYSTICK_COUNTFLAG = 1u << 16;

inline volatile uint32_t *const NVIC_ISER = reinterpret_cast<volatile uint32_t *>(0xE000E100u);
inline volatile uint32_t *const NVIC_ICPR = reinterpret_cast<volatile uint32_t *>(0xE000E280u);
inline volatile uint32_t *const SCB_ICSR = reinterpret_cast<volatile uint32_t *>(0xE000ED04u);
inline volatile uint32_t *const SCB_VTOR = reinterpret_cast<volatile uint32_t *>(0xE000ED08u);
inline volatile uint32_t *const SCB_AIRCR = reinterpret_cast<volatile uint32_t *>(0xE000ED0Cu);
inline volatile uint32_t *const SCB_CCR = reinterpret_cast<volatile uint32_t *>(0xE000ED14u);
inline volatile uint32_t *const SCB_SHCSR = reinterpret_cast<volatile uint32_t *>(0xE000ED24u);
inline volatile uint32_t *const SCB_CFSR = reinterpret_cast<volatile uint32_t *>(0xE000ED28u);
inline volatile uint32_t *const SCB_CPACR = reinterpret_cast<volatile uint32_t *>(0xE000ED88u);
inline volatile uint32_t *const DWT_CTRL = reinterpret_cast<volatile uint32_t *>(0xE0001000u);
inline volatile uint32_t *const DWT_CYCCNT = reinterpret_cast<volatile uint32_t *>(0xE0001004u);
inline constexpr uint32_t AIRCR_SYSRESETREQ = (0x05FAu << 16) | (1u << 2);

inline void nvic_enable(int irq) { NVIC_ISER[irq / 32] = 1u << (irq % 32); }

// Interrupt masking (PRIMASK): answers whether interrupts were masked before.
inline bool irq_mask() {
    uint32_t primask;
    __asm__ volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask) : : "memory");
    return (primask & 1u) != 0;
}
inline void irq_restore(bool masked) {
    if (!masked) {
        __asm__ volatile("cpsie i" : : : "memory");
    }
}
inline bool in_handler_mode() {
    uint32_t ipsr;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    return (ipsr & 0x1FFu) != 0;
}
// Sleeps until an interrupt is pending (also when interrupts are masked).
inline void wait_for_interrupt() { __asm__ volatile("dsb\n\twfi" : : : "memory"); }

}  // namespace mps2
