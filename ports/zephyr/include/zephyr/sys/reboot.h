// Resetting the board.
//
// Invariant: sys_reboot never returns. On the host a reset re-executes the
// simulator with the same arguments: the console (the terminal or pipes), the
// control socket path and the flash image file survive; RAM and every thread do not.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

[[noreturn]] void sys_reboot(int type);

#ifdef __cplusplus
}
#endif
