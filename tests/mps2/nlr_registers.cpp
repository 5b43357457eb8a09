// The non-local return on the Cortex-M4 keeps every callee-saved register of
// the function that pushed: r4-r11 and, with hardware floats, s16-s31. A jump
// from code that changed them all must hand the pusher's values back, or a
// caller holding a float (or a word the compiler parked in s16-s31) across a
// call that caught an exception would go on with another function's values.
//
// Runs as its own image on the emulated board; prints each check and exits
// with 0 when all held, 1 otherwise.
#include <mps2/semihosting.h>
#include <zephyr/sys/printk.h>

#include "py/nlr.h"

namespace {

constexpr uint32_t CORE_SEED = 0x10203040u;
constexpr uint32_t FPU_SEED = 0x3F800000u;

// Sets r4-r11 and s16-s31 to values that differ from the seeds, then jumps.
__attribute__((noinline)) void clobber_and_jump() {
    __asm__ volatile(
        "mov r4, #0\n\tmov r5, #0\n\tmov r6, #0\n\tmov r7, #0\n\t"
        "mov r8, #0\n\tmov r9, #0\n\tmov r10, #0\n\tmov r11, #0\n\t"
        "vmov s16, r4\n\tvmov s17, r4\n\tvmov s18, r4\n\tvmov s19, r4\n\t"
        "vmov s20, r4\n\tvmov s21, r4\n\tvmov s22, r4\n\tvmov s23, r4\n\t"
        "vmov s24, r4\n\tvmov s25, r4\n\tvmov s26, r4\n\tvmov s27, r4\n\t"
        "vmov s28, r4\n\tvmov s29, r4\n\tvmov s30, r4\n\tvmov s31, r4\n\t"
        :
        :
        : "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "s16", "s17", "s18", "s19", "s20", "s21", "s22",
          "s23", "s24", "s25", "s26", "s27", "s28", "s29", "s30", "s31", "memory");
    nlr_jump(OX_OBJ_NEW_SMALL_INT(7));
}

__attribute__((noinline)) ox_obj_t catch_jump() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        clobber_and_jump();
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return nlr.ret_val;
}

// Seeds r4-r11 and s16-s31, calls catch_jump, and stores what they hold
// afterwards into `after` (8 core words, then 16 FPU words). The caller's own
// registers are saved and restored around it.
__attribute__((naked)) ox_obj_t seeded_catch(uint32_t *) {
    __asm__ volatile(
        "push {r3-r11, lr}\n\t"
        "vpush {s16-s31}\n\t"
        "push {r0, r1}\n\t"
        "ldr r4, =0x10203040\n\tadd r5, r4, #1\n\tadd r6, r4, #2\n\tadd r7, r4, #3\n\t"
        "add r8, r4, #4\n\tadd r9, r4, #5\n\tadd r10, r4, #6\n\tadd r11, r4, #7\n\t"
        "ldr r0, =0x3F800000\n\t"
        "vmov s16, r0\n\tadds r0, #1\n\tvmov s17, r0\n\tadds r0, #1\n\tvmov s18, r0\n\tadds r0, #1\n\t"
        "vmov s19, r0\n\tadds r0, #1\n\tvmov s20, r0\n\tadds r0, #1\n\tvmov s21, r0\n\tadds r0, #1\n\t"
        "vmov s22, r0\n\tadds r0, #1\n\tvmov s23, r0\n\tadds r0, #1\n\tvmov s24, r0\n\tadds r0, #1\n\t"
        "vmov s25, r0\n\tadds r0, #1\n\tvmov s26, r0\n\tadds r0, #1\n\tvmov s27, r0\n\tadds r0, #1\n\t"
        "vmov s28, r0\n\tadds r0, #1\n\tvmov s29, r0\n\tadds r0, #1\n\tvmov s30, r0\n\tadds r0, #1\n\t"
        "vmov s31, r0\n\t"
        "bl %[catch_jump]\n\t"
        "ldr r1, [sp]\n\t"
        "stmia r1!, {r4-r11}\n\t"
        "vstmia r1, {s16-s31}\n\t"
        "add sp, sp, #8\n\t"
        "vpop {s16-s31}\n\t"
        "pop {r3-r11, pc}\n\t"
        ".ltorg\n\t"
        :
        : [catch_jump] "i"(catch_jump));
}

}  // namespace

extern "C" [[noreturn]] void z_mps2_board_main() {
    uint32_t after[24] = {};
    const ox_obj_t caught = seeded_catch(after);
    int failures = 0;
    if (caught != OX_OBJ_NEW_SMALL_INT(7)) {
        printk("the jump did not arrive with its value\n");
        failures++;
    }
    for (int i = 0; i < 8; i++) {
        if (after[i] != CORE_SEED + uint32_t(i)) {
            printk("r%d: %08lx, expected %08lx\n", i + 4, (unsigned long)after[i], (unsigned long)(CORE_SEED + i));
            failures++;
        }
    }
    for (int i = 0; i < 16; i++) {
        if (after[8 + i] != FPU_SEED + uint32_t(i)) {
            printk("s%d: %08lx, expected %08lx\n", i + 16, (unsigned long)after[8 + i],
                   (unsigned long)(FPU_SEED + i));
            failures++;
        }
    }
    printk("%s: %d registers differ\n", failures == 0 ? "ok" : "FAILED", failures);
    mps2::semihost_exit(failures == 0 ? 0 : 1);
}
