// Script mode on the emulated board: the board's console and a fresh
// interpreter instance, without the supervisor's start-up, drive or prompt.
// The program runs through the firmware's own executor (pyexec_text), so its
// output and tracebacks are what the board's console shows.
#include "script_mode.h"

#include <string.h>

#include <mps2/machine.h>
#include <mps2/semihosting.h>
#include <zephyr/sys/printk.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/ox_config.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "shared-module/usb_cdc/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/serial.h"

extern "C" uint64_t z_mps2_cycles_since_boot();
extern "C" char z_mps2_host_buffer[];
extern "C" char z_mps2_host_buffer_end[];

namespace {

constexpr int EXIT_STATUS_EXCEPTION = 1;
constexpr int EXIT_STATUS_NO_FILE = 2;
constexpr int EXIT_STATUS_INTERRUPT = 130;
constexpr size_t MAX_ARGS = 16;

struct script_request {
    const char *argv[MAX_ARGS];
    int argc;
    char *text;
    size_t len;
};

// In place: every space becomes a terminator.
void split_words(char *line, script_request *req) {
    req->argc = 0;
    for (char *p = line; *p != '\0' && req->argc < int(MAX_ARGS);) {
        if (*p == ' ') {
            *p++ = '\0';
            continue;
        }
        req->argv[req->argc++] = p;
        while (*p != '\0' && *p != ' ') {
            p++;
        }
    }
}

// The whole file into the host buffer; false when it cannot be read or does
// not fit.
bool read_program(script_request *req) {
    const int handle = mps2::semihost_open_read(req->argv[0]);
    if (handle < 0) {
        return false;
    }
    const long len = mps2::semihost_file_length(handle);
    const size_t room = size_t(z_mps2_host_buffer_end - z_mps2_host_buffer);
    const bool ok = len >= 0 && size_t(len) <= room && mps2::semihost_read(handle, z_mps2_host_buffer, size_t(len)) == len;
    mps2::semihost_close(handle);
    req->text = z_mps2_host_buffer;
    req->len = ok ? size_t(len) : 0;
    return ok;
}

void set_sys_lists(const script_request *req) {
    ox_obj_t argv = OX_STATE_VM(sys_argv);
    for (int i = 0; i < req->argc; i++) {
        ox_obj_list_append(argv, ox_obj_new_str_from_cstr(req->argv[i]));
    }
    ox_obj_t path = OX_STATE_VM(sys_path);
    ox_obj_list_append(path, ox_obj_new_str("/", 1));
    ox_obj_list_append(path, ox_obj_new_str("/lib", 4));
}

bool start_instance(const script_request *req) {
    ox_stack_set_top(port_stack_get_top());
    const size_t stack_size = port_stack_get_size();
    ox_stack_set_limit(stack_size > OX_CSTACK_MARGIN ? stack_size - OX_CSTACK_MARGIN : 0);
    auto *pystack = static_cast<uint8_t *>(port_malloc(size_t(TAVRIX_PYSTACK_SIZE_DEFAULT), false));
    auto *heap = static_cast<uint8_t *>(port_malloc(size_t(TAVRIX_HEAP_START_SIZE_DEFAULT), false));
    if (pystack == nullptr || heap == nullptr) {
        printk("script mode: no room for the heap and the Python stack\n");
        return false;
    }
    ox_pystack_init(pystack, pystack + size_t(TAVRIX_PYSTACK_SIZE_DEFAULT));
    gc_init(heap, heap + size_t(TAVRIX_HEAP_START_SIZE_DEFAULT));
    ox_init();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        set_sys_lists(req);
        nlr_pop();
        return true;
    }
    printk("script mode: the heap is too small for sys.argv\n");
    return false;
}

int exit_status(int result) {
    if ((result & PYEXEC_FORCED_EXIT) != 0) {
        return result & 0xFF;
    }
    if (result == PYEXEC_KEYBOARD_INTERRUPT) {
        return EXIT_STATUS_INTERRUPT;
    }
    return result == PYEXEC_NORMAL_EXIT ? 0 : EXIT_STATUS_EXCEPTION;
}

script_request request;

}  // namespace

void script_run(char *command_line) {
    split_words(command_line, &request);
    if (request.argc == 0 || !read_program(&request)) {
        printk("script mode: can't read file '%s'\n", request.argc > 0 ? request.argv[0] : "");
        mps2::semihost_exit(EXIT_STATUS_NO_FILE);
    }
    (void)port_init();
    port_heap_init();
    serial_early_init();
    // Script mode has no USB bring-up; its serial channels are made here.
    usb_cdc_init_channels();
    serial_init();
    if (!start_instance(&request)) {
        mps2::semihost_exit(EXIT_STATUS_EXCEPTION);
    }
    const int result = pyexec_text(request.argv[0], request.text, request.len, nullptr);
    // The run's length in nanoseconds of the machine's clock: under QEMU's
    // -icount shift=0 one nanosecond is one instruction (tools/tavrix-qemu --icount).
    uint64_t ns = z_mps2_cycles_since_boot() * (1000000000ull / mps2::SYSCLK_HZ);
    // The C library's small printf has no 64-bit conversions.
    char digits[21];
    char *p = digits + sizeof digits - 1;
    *p = '\0';
    do {
        *--p = char('0' + ns % 10);
        ns /= 10;
    } while (ns != 0);
    printk("run time %s ns\n", p);
    mps2::semihost_exit(exit_status(result));
}
