// Warm reset: the simulator re-executes itself with its own arguments, so RAM and
// every thread start afresh while the console's file descriptors, the flash image,
// the control socket path and the retained memory area carry over.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <host/identity.h>
#include <host/retained_mem_backend.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/reboot.h>

namespace {

char *const *reset_argv = nullptr;
void (*reset_hook)(void) = nullptr;

}  // namespace

void z_host_reboot_configure(char *const *argv, void (*before_reset)(void)) {
    reset_argv = argv;
    reset_hook = before_reset;
}

void sys_reboot(int type) {
    (void)type;  // warm and cold resets look the same from the host
    fflush(nullptr);
    if (reset_argv == nullptr) {
        printk("sys_reboot: no program to restart\n");
        _exit(70);
    }
    if (reset_hook != nullptr) {
        reset_hook();
    }
    z_host_retained_mem_pass_on();
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execv("/proc/self/exe", reset_argv);
    printk("sys_reboot: cannot restart: %s\n", strerror(errno));
    _exit(70);
}
