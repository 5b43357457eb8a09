// Script mode: the board's console and a fresh interpreter instance, without
// the supervisor's start-up, drive or prompt. The program runs through the
// firmware's own executor (pyexec_text), so its output and tracebacks are
// exactly what the board's console shows.
//
// When stdout is not a terminal, the console writes into a pipe and a copy
// thread passes the bytes on with every CR LF turned into LF, the line end a
// program's output has everywhere else on the host; on a terminal the bytes go
// straight through (the terminal is in raw mode and needs the CR).
#include "script_mode.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include <host/uart_backend.h>
#include <zephyr/device.h>

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/ox_config.h"
#include "py/ox_state.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/serial.h"

namespace {

int output_pipe_write = -1;
pthread_t copy_thread;
std::atomic<int> interrupts_seen{0};

constexpr int EXIT_STATUS_EXCEPTION = 1;
constexpr int EXIT_STATUS_INTERRUPT = 130;

bool write_all(int fd, const char *data, size_t len) {
    for (size_t done = 0; done < len;) {
        const ssize_t put = write(fd, data + done, len - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += size_t(put);
    }
    return true;
}

// Copies the console's bytes to stdout, CR LF -> LF. A CR at the end of one
// read is held until the next byte shows whether an LF follows.
void *copy_output(void *arg) {
    const int in = *static_cast<int *>(arg);
    char buf[4096];
    char out[4096 + 1];
    bool held_cr = false;
    for (;;) {
        const ssize_t got = read(in, buf, sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        size_t n = 0;
        for (ssize_t i = 0; i < got; i++) {
            if (held_cr && buf[i] != '\n') {
                out[n++] = '\r';
            }
            held_cr = buf[i] == '\r';
            if (!held_cr) {
                out[n++] = buf[i];
            }
        }
        if (!write_all(STDOUT_FILENO, out, n)) {
            return nullptr;
        }
    }
    if (held_cr) {
        (void)!write(STDOUT_FILENO, "\r", 1);
    }
    return nullptr;
}

// Copies stdin to the console. At the end of input a line still open is
// ended and Ctrl-D follows, so that input() sees the end as EOFError instead
// of waiting for ever for a host that has gone.
void *copy_input(void *arg) {
    const int out = *static_cast<int *>(arg);
    char buf[4096];
    char last = '\n';
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (!write_all(out, buf, size_t(got))) {
            break;
        }
        last = buf[got - 1];
    }
    if (last != '\n' && last != '\r') {
        (void)write_all(out, "\n", 1);
    }
    (void)write_all(out, "\x04", 1);
    close(out);
    return nullptr;
}

// Closing the console's end lets the copy thread see the end of output.
void finish_output() {
    if (output_pipe_write >= 0) {
        close(output_pipe_write);
        output_pipe_write = -1;
        pthread_join(copy_thread, nullptr);
    }
}

[[noreturn]] void finish(int status) {
    finish_output();
    fflush(nullptr);
    exit(status);
}

// sys.argv and sys.path as a program on the board's drive sees them.
void set_sys_lists(const script_request *req) {
    ox_obj_t argv = OX_STATE_VM(sys_argv);
    for (int i = 0; i < req->argc; i++) {
        ox_obj_list_append(argv, ox_obj_new_str_from_cstr(req->argv[i]));
    }
    ox_obj_t path = OX_STATE_VM(sys_path);
    ox_obj_list_append(path, ox_obj_new_str("/", 1));
    ox_obj_list_append(path, ox_obj_new_str("/lib", 4));
}

// A block of the board's outer heap, or of the PC's memory when the board
// cannot hold a size asked for on the command line: the option exists to try
// a program with more memory than the board has. Never freed: the process
// ends with the program.
uint8_t *instance_block(size_t bytes) {
    void *block = port_malloc(bytes, false);
    if (block == nullptr) {
        block = malloc(bytes);
    }
    return static_cast<uint8_t *>(block);
}

bool start_instance(const script_request *req) {
    ox_stack_set_top(port_stack_get_top());
    const size_t stack_size = port_stack_get_size();
    ox_stack_set_limit(stack_size > OX_CSTACK_MARGIN ? stack_size - OX_CSTACK_MARGIN : 0);
    uint8_t *pystack = instance_block(req->pystack_bytes);
    uint8_t *heap = instance_block(req->heap_bytes);
    if (pystack == nullptr || heap == nullptr) {
        fprintf(stderr, "tavrix-sim: cannot allocate a %zu-byte heap and a %zu-byte Python stack\n",
                req->heap_bytes, req->pystack_bytes);
        return false;
    }
    ox_pystack_init(pystack, pystack + req->pystack_bytes);
    gc_init(heap, heap + req->heap_bytes);
    ox_init();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        set_sys_lists(req);
        nlr_pop();
        return true;
    }
    fprintf(stderr, "tavrix-sim: the heap is too small for sys.argv\n");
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

}  // namespace

void script_check_arguments(const script_request *req) {
    for (int i = 0; i < req->argc; i++) {
        const auto *arg = reinterpret_cast<const uint8_t *>(req->argv[i]);
        const size_t len = strlen(req->argv[i]);
        if (utf8_check(arg, len)) {
            continue;
        }
        // The longest prefix that is UTF-8 shows where the argument goes wrong.
        size_t good = len;
        while (good > 0 && !utf8_check(arg, good)) {
            good--;
        }
        fprintf(stderr, "tavrix-sim: sys.argv[%d] is not valid UTF-8 (byte 0x%02X at offset %zu): '", i,
                unsigned(arg[good]), good);
        for (size_t k = 0; k < len; k++) {
            if (arg[k] >= 0x20 && arg[k] < 0x7F) {
                fputc(arg[k], stderr);
            } else {
                fprintf(stderr, "\\x%02x", unsigned(arg[k]));
            }
        }
        fputs("'\n", stderr);
        exit(2);
    }
}

void script_read_file(script_request *req, const char *path) {
    FILE *file = fopen(path, "rbe");
    if (file == nullptr) {
        fprintf(stderr, "tavrix-sim: can't open file '%s': %s\n", path, strerror(errno));
        exit(2);
    }
    size_t cap = 4096;
    size_t len = 0;
    char *text = static_cast<char *>(malloc(cap));
    for (;;) {
        if (text == nullptr) {
            fprintf(stderr, "tavrix-sim: out of memory reading '%s'\n", path);
            exit(2);
        }
        len += fread(text + len, 1, cap - len, file);
        if (len < cap) {
            break;
        }
        cap *= 2;
        text = static_cast<char *>(realloc(text, cap));
    }
    if (ferror(file)) {
        fprintf(stderr, "tavrix-sim: can't read file '%s': %s\n", path, strerror(errno));
        exit(2);
    }
    fclose(file);
    req->text = text;
    req->len = len;
}

int script_output_fd() {
    if (isatty(STDOUT_FILENO)) {
        return STDOUT_FILENO;
    }
    static int pipe_fds[2];
    if (pipe(pipe_fds) != 0 || pthread_create(&copy_thread, nullptr, copy_output, &pipe_fds[0]) != 0) {
        fprintf(stderr, "tavrix-sim: cannot set up the output: %s\n", strerror(errno));
        exit(1);
    }
    output_pipe_write = pipe_fds[1];
    return output_pipe_write;
}

int script_input_fd() {
    if (isatty(STDIN_FILENO)) {
        return STDIN_FILENO;
    }
    static int pipe_fds[2];
    static pthread_t input_thread;
    if (pipe(pipe_fds) != 0 || pthread_create(&input_thread, nullptr, copy_input, &pipe_fds[1]) != 0) {
        fprintf(stderr, "tavrix-sim: cannot set up the input: %s\n", strerror(errno));
        exit(1);
    }
    pthread_detach(input_thread);
    return pipe_fds[0];
}

void script_run(const script_request *req) {
    (void)port_init();
    port_heap_init();
    serial_early_init();
    // Script mode has no USB bring-up; its serial channels are made here.
    usb_cdc_init_channels();
    serial_init();
    if (!start_instance(req)) {
        finish(EXIT_STATUS_EXCEPTION);
    }
    const int result = pyexec_text(req->source_name, req->text, req->len, nullptr);
    finish(exit_status(result));
}

bool script_interrupt() {
    if (interrupts_seen.fetch_add(1) > 0) {
        return false;
    }
    static const uint8_t ctrl_c = 0x03;
    return z_host_uart_receive(DEVICE_DT_GET(DT_CHOSEN(zephyr_console)), &ctrl_c, 1) == 0;
}
