// Fuzz driver: runs many Python sources, one fresh interpreter instance each,
// in one process on a stack of the board's size, and proves that bad input
// only ever raises.
//
//     tavrix-fuzz INPUTS [FIRST]
//
// INPUTS holds records "<decimal length>\n<bytes>"; records from index FIRST
// (default 0) on are run in order. For each one the driver starts an instance
// as the supervisor does (start_mp), compiles the text as an expression and
// as one interactive statement (compile only), then runs it as a program
// through the firmware's executor (pyexec_text), collects the heap, and
// tears the instance down.
// Program output goes to the console, which is not attached and drops it.
//
// A program that runs past its budget gets KeyboardInterrupt through the
// pending-exception slot, again every few milliseconds in case it catches
// it. One that still runs at the hard deadline ends the driver: status 3 and
// "stuck N" on stderr. Before each record "begin N" goes to stderr, so the
// caller knows which record a crash (signal or sanitizer report) belongs to;
// "done N R" follows each record, R being the executor's result code (0 a
// normal end, 1 an exception, 0x82 an interrupt). Status 0 means every
// record ran.
//
// Hazard: a raise jumps over this file's frames only inside the firmware's
// own handlers (pyexec_text, compile_only); nothing here that holds a
// destructor sits between them.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <host/ram.h>
#include <host/thread.h>
#include <zephyr/kernel.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/serial.h"
#include "supervisor/tavrix_main.h"

namespace {

constexpr int STATUS_STUCK = 3;
constexpr int STATUS_SETUP = 2;

struct record_t {
    const char *text;
    size_t len;
};

struct inputs_t {
    char *data = nullptr;
    record_t *records = nullptr;
    size_t count = 0;
    size_t first = 0;
};

inputs_t inputs;

// Budgets in milliseconds; the environment can lengthen them for slow builds.
long soft_budget_ms = 300;
long hard_budget_ms = 20000;

// The watchdog sees which record runs and since when; `running` is false
// while no program code of a record can run (start-up, teardown).
pthread_mutex_t watch_lock = PTHREAD_MUTEX_INITIALIZER;
bool running = false;
size_t running_index = 0;
long running_since_ms = 0;

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void set_running(bool on, size_t index) {
    pthread_mutex_lock(&watch_lock);
    running = on;
    running_index = index;
    running_since_ms = now_ms();
    pthread_mutex_unlock(&watch_lock);
}

// The interrupt is scheduled under the lock, so it can never land after
// set_running(false) in the instance that follows.
void *watchdog(void *) {
    for (;;) {
        usleep(5000);
        pthread_mutex_lock(&watch_lock);
        const long age = now_ms() - running_since_ms;
        if (running && age > hard_budget_ms) {
            fprintf(stderr, "stuck %zu\n", running_index);
            fflush(stderr);
            _exit(STATUS_STUCK);
        }
        if (running && age > soft_budget_ms) {
            ox_sched_keyboard_interrupt();
        }
        pthread_mutex_unlock(&watch_lock);
    }
    return nullptr;
}

bool read_inputs(const char *path) {
    FILE *file = fopen(path, "rbe");
    if (file == nullptr) {
        fprintf(stderr, "tavrix-fuzz: can't open '%s': %s\n", path, strerror(errno));
        return false;
    }
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    inputs.data = static_cast<char *>(malloc(size_t(size) + 1));
    if (inputs.data == nullptr || fread(inputs.data, 1, size_t(size), file) != size_t(size)) {
        fprintf(stderr, "tavrix-fuzz: can't read '%s'\n", path);
        fclose(file);
        return false;
    }
    fclose(file);
    size_t cap = 0;
    for (long pos = 0; pos < size;) {
        char *end = nullptr;
        const unsigned long len = strtoul(inputs.data + pos, &end, 10);
        if (end == inputs.data + pos || *end != '\n' || size_t(end + 1 - inputs.data) + len > size_t(size)) {
            fprintf(stderr, "tavrix-fuzz: bad record at byte %ld\n", pos);
            return false;
        }
        if (inputs.count == cap) {
            cap = cap ? 2 * cap : 256;
            inputs.records = static_cast<record_t *>(realloc(inputs.records, cap * sizeof(record_t)));
        }
        inputs.records[inputs.count++] = {end + 1, len};
        pos = long(end + 1 - inputs.data) + long(len);
    }
    return true;
}

// Parses and compiles without running, as compile() does; whatever it
// raises is the answer and is dropped.
void compile_only(const record_t &rec, ox_parse_input_kind_t kind) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_lexer_t *lex = ox_lexer_new_from_str_len(OX_QSTR__lt_string_gt_, rec.text, rec.len, 0);
        ox_parse_compile_execute(lex, kind, nullptr, nullptr);
        nlr_pop();
    }
}

int run_record(size_t index) {
    const record_t &rec = inputs.records[index];
    start_mp(SAFE_MODE_NONE);
    set_running(true, index);
    compile_only(rec, OX_PARSE_EVAL_INPUT);
    compile_only(rec, OX_PARSE_SINGLE_INPUT);
    // A fresh budget for the run itself.
    set_running(true, index);
    const int result = pyexec_text("<fuzz>", rec.text, rec.len, nullptr);
    set_running(false, index);
    // A full collection walks everything the program left behind, so a
    // damaged object graph shows here rather than in a later record.
    gc_collect();
    cleanup_after_vm(OX_OBJ_SENTINEL);
    return result;
}

// The firmware would reset the board here; a fuzz input must never get there.
void safe_mode_exit(safe_mode_t reason, safe_mode_exit_t) {
    fprintf(stderr, "safe mode %d during record %zu\n", int(reason), running_index);
    fflush(stderr);
    abort();
}

struct k_thread board_main_thread = {{0, 0, 0}, 0, "main"};

void *board_main(void *) {
    const uintptr_t top = ((uintptr_t)__builtin_frame_address(0) + 15) & ~(uintptr_t)15;
    board_main_thread.stack_info.start = (uintptr_t)z_host_main_stack_base();
    board_main_thread.stack_info.size = top - board_main_thread.stack_info.start;
    z_host_thread_adopt(&board_main_thread);
    safe_mode_set_exit_fn(safe_mode_exit);
    (void)port_init();
    port_heap_init();
    serial_early_init();
    serial_init();
    for (size_t i = inputs.first; i < inputs.count; i++) {
        fprintf(stderr, "begin %zu\n", i);
        fflush(stderr);
        const int result = run_record(i);
        fprintf(stderr, "done %zu %d\n", i, result);
    }
    fflush(stderr);
    _exit(0);
}

long env_ms(const char *name, long fallback) {
    const char *text = getenv(name);
    return text != nullptr && atol(text) > 0 ? atol(text) : fallback;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: tavrix-fuzz INPUTS [FIRST]\n");
        return STATUS_SETUP;
    }
    if (!read_inputs(argv[1])) {
        return STATUS_SETUP;
    }
    inputs.first = argc == 3 ? size_t(atol(argv[2])) : 0;
    soft_budget_ms = env_ms("TAVRIX_FUZZ_SOFT_MS", soft_budget_ms);
    hard_budget_ms = env_ms("TAVRIX_FUZZ_HARD_MS", hard_budget_ms);
    (void)k_uptime_ticks();  // the kernel clock starts here
    if (z_host_ram_map(false) != 0) {
        fprintf(stderr, "tavrix-fuzz: cannot map the board's RAM\n");
        return STATUS_SETUP;
    }
    pthread_t dog;
    pthread_create(&dog, nullptr, watchdog, nullptr);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    z_host_stack_fill(z_host_main_stack_base(), Z_HOST_MAIN_STACK_SIZE);
    pthread_attr_setstack(&attr, z_host_main_stack_base(), Z_HOST_MAIN_STACK_SIZE);
    pthread_t thread;
    if (pthread_create(&thread, &attr, board_main, nullptr) != 0) {
        fprintf(stderr, "tavrix-fuzz: cannot start the board's main thread\n");
        return STATUS_SETUP;
    }
    pthread_join(thread, nullptr);
    return 0;
}
