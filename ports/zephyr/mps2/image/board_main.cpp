// The board's main thread on the emulated Cortex-M4: the flash stores and the
// clock are set up (the UARTs were at reset), then either script mode runs the
// program QEMU was given (`-append "FILE.py ARGS"`) or the supervisor starts
// from power-up, as on the chip.
#include <mps2/machine.h>
#include <mps2/semihosting.h>

#include "../kernel_internal.h"
#include "script_mode.h"
#include "supervisor/tavrix_main.h"

extern "C" {
void z_mps2_flash_init();
}

namespace {

char command_line[1024];

}  // namespace

extern "C" [[noreturn]] void z_mps2_board_main() {
    z_mps2_flash_init();
    mps2::kernel_clock_start();
    __asm__ volatile("cpsie i" : : : "memory");
    if (mps2::semihost_command_line(command_line, sizeof command_line) > 0) {
        script_run(command_line);
    }
    tavrix_main();
    for (;;) {
        mps2::wait_for_interrupt();
    }
}
