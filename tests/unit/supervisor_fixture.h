// Shared set-up for the supervisor's unit tests.
//
// supervisor_board_up() prepares, once per process, what the firmware has at
// power-up: the board's RAM (mapped wherever the system likes) with the outer
// heap over it, the console channel with its receive interrupt, and a stack
// description for the test thread (so instance start-up sets the machine-stack
// bounds the collector scans).
//
// catch_safe_mode(f) runs f and reports how reset_into_safe_mode left, when it
// was called: the exit hook jumps back here instead of resetting the process.
// Hazard: the jump skips every frame in between without destructors, so f must
// not hold std:: objects across the call that resets.
//
// ConsoleCapture collects what the firmware writes through the console (not
// what serial_write sends, which bypasses the capture), up to the capture's cap.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <host/ram.h>
#include <host/thread.h>
#include <host/uart_backend.h>
#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "supervisor/boot_output.h"
#include "supervisor/console.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/serial.h"

inline const struct device *console_device() { return DEVICE_DT_GET(DT_CHOSEN(zephyr_console)); }

// Outside catch_safe_mode, a reset into safe mode would restart the test
// program; stop it loudly instead.
inline void safe_mode_abort_exit(safe_mode_t reason, safe_mode_exit_t how) {
    fprintf(stderr, "unexpected %s into safe mode, reason %d\n", how == safe_mode_exit_t::RESET ? "reset" : "halt",
            int(reason));
    abort();
}

inline void supervisor_board_up() {
    static bool up = false;
    if (up) {
        return;
    }
    up = true;
    safe_mode_set_exit_fn(safe_mode_abort_exit);
    static struct k_thread self = {};
    pthread_attr_t attr;
    void *stack = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &stack, &size);
    pthread_attr_destroy(&attr);
    self.stack_info.start = reinterpret_cast<uintptr_t>(stack);
    self.stack_info.size = size;
    self.name = "unit";
    z_host_thread_adopt(&self);
    if (z_host_ram_map(false) != 0) {
        ADD_FAILURE() << "cannot map the board's RAM";
        return;
    }
    port_heap_init();
    serial_init();
}

struct safe_mode_caught {
    bool called = false;
    safe_mode_t reason = SAFE_MODE_NONE;
    safe_mode_exit_t how = safe_mode_exit_t::RESET;
};

inline jmp_buf *safe_mode_catch_buf = nullptr;
inline safe_mode_caught safe_mode_last_caught;

inline void safe_mode_catch_exit(safe_mode_t reason, safe_mode_exit_t how) {
    safe_mode_last_caught.called = true;
    safe_mode_last_caught.reason = reason;
    safe_mode_last_caught.how = how;
    longjmp(*safe_mode_catch_buf, 1);
}

// Runs f with reset_into_safe_mode caught; the previous exit hook is back
// afterwards.
template <typename F> safe_mode_caught catch_safe_mode(F &&f) {
    jmp_buf buf;
    safe_mode_last_caught = safe_mode_caught{};
    safe_mode_catch_buf = &buf;
    safe_mode_exit_fn_t previous = safe_mode_set_exit_fn(safe_mode_catch_exit);
    if (setjmp(buf) == 0) {
        f();
    }
    safe_mode_set_exit_fn(previous);
    return safe_mode_last_caught;
}

class ConsoleCapture {
public:
    ConsoleCapture() {
        boot_output_start(&out_);
        console_set_capture(&out_);
    }
    ~ConsoleCapture() { console_set_capture(nullptr); }
    std::string text() const { return std::string(out_.text, out_.len); }

private:
    boot_output_t out_;
};

// Sends bytes on the console channel as the host would.
inline void host_sends(const std::string &bytes) {
    ASSERT_EQ(z_host_uart_receive(console_device(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()),
              0);
}
