// Saving and restoring the registers of a non-local return on Cortex-M
// (Thumb-2): plain register stores, no C library involved.
#if defined(__arm__) && defined(__thumb2__)
#include "py/nlr_thumb.h"

__attribute__((naked)) int nlr_thumb_save(nlr_thumb_regs_t) {
    __asm__ volatile(
        "mov ip, sp\n\t"
        "stmia r0!, {r4-r11, ip, lr}\n\t"
#if defined(__ARM_FP)
        "vstmia r0, {d8-d15}\n\t"
#endif
        "movs r0, #0\n\t"
        "bx lr\n\t");
}

__attribute__((naked)) void nlr_thumb_restore(nlr_thumb_regs_t) {
    __asm__ volatile(
        "ldmia r0!, {r4-r11, ip, lr}\n\t"
#if defined(__ARM_FP)
        "vldmia r0, {d8-d15}\n\t"
#endif
        "mov sp, ip\n\t"
        "movs r0, #1\n\t"
        "bx lr\n\t");
}
#endif
