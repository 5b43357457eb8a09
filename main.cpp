// The supervisor's top level: start-up in order, the boot phase, interpreter
// instances, program runs with the wait between them, and prompt visits.
#include <cstdio>
#include <cstring>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/sys/printk.h>

#include "extmod/vfs.h"
#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/ox_config.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared-bindings/os/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/autoreload.h"
#include "supervisor/background_callback.h"
#include "supervisor/boot_output.h"
#include "supervisor/console.h"
#include "supervisor/display.h"
#include "supervisor/execution_status.h"
#include "supervisor/filesystem.h"
#include "supervisor/next_code.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/serial.h"
#include "supervisor/settings.h"
#include "supervisor/status_bar.h"
#include "supervisor/status_led.h"
#include "supervisor/tavrix_main.h"
#include "supervisor/tick.h"
#include "supervisor/usb.h"
#include "supervisor/version.h"
#include "supervisor/vm_state.h"

namespace {

// Erases the whole terminal line and moves the cursor to its start, so the next text replaces
// whatever was half-written there.
constexpr char LINE_CLEAR[] = "\x1b[2K\x1b[0G";
constexpr uint8_t CHAR_CTRL_D = 0x04;

// In each of these lists order is priority: maybe_run_list runs the first name that exists, so
// code.txt wins over code.py when both are present.
const char *const boot_files[] = {"boot.py", "boot.txt"};
const char *const program_files[] = {"code.txt", "code.py", "main.py", "main.txt"};
const char *const double_extension_files[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                              "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
const char *const repl_files[] = {"repl.py"};

// The blocks of the current instance, from the outer heap.
struct instance_memory_t {
    void *heap;
    void *pystack;
};
// Filled by start_mp, freed and nulled by cleanup_after_vm. The two must alternate: a second start
// without a cleanup would overwrite the pointers and lose the blocks.
instance_memory_t instance_memory = {nullptr, nullptr};

// Owned here and allocated from the outer heap, so the text outlives the instance whose exception
// it describes. Null when there is nothing to report.
char *previous_traceback = nullptr;

// ---------------------------------------------------------------------------
// Instances.

// A start-up size read from the settings file: its key, the size used when
// the key is missing or unusable, and the smallest usable size.
struct startup_size_t {
    const char *key;
    int32_t default_size;
    int32_t minimum;
};

constexpr startup_size_t PYSTACK_SIZE = {"TAVRIX_PYSTACK_SIZE", TAVRIX_PYSTACK_SIZE_DEFAULT, TAVRIX_PYSTACK_SIZE_MIN};
// Any positive start size works: the collected heap grows from there.
constexpr startup_size_t HEAP_START_SIZE = {"TAVRIX_HEAP_START_SIZE", TAVRIX_HEAP_START_SIZE_DEFAULT, 1};

void *allocate_memory(safe_mode_t safe_mode, const startup_size_t &which, size_t *size_out) {
    int32_t size = which.default_size;
    int32_t configured = 0;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(which.key, &configured) == SETTINGS_OK &&
        configured >= which.minimum) {
        size = configured;
    }
    void *block = port_malloc(size_t(size), false);
    if (block == nullptr && size != which.default_size) {
        size = which.default_size;
        block = port_malloc(size_t(size), false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *size_out = size_t(size);
    return block;
}

// Allocates objects, so it has to follow gc_init and ox_init. The root goes in before /lib and is
// therefore searched first.
void set_initial_sys_path() {
    ox_obj_t path = OX_STATE_VM(sys_path);
    ox_obj_list_append(path, ox_obj_new_str("/", 1));
    ox_obj_list_append(path, ox_obj_new_str("/lib", 4));
}

// A print sink into a buffer that was sized by counting the same text.
struct text_sink_t {
    char *buf;
    size_t len;
    size_t cap;
};

void text_sink_strn(void *data, const char *str, size_t len) {
    auto *sink = static_cast<text_sink_t *>(data);
    // If the second print gives more text than the counting pass did, the excess is dropped
    // instead of running past the buffer.
    size_t room = sink->cap - sink->len;
    size_t n = len < room ? len : room;
    std::memcpy(sink->buf + sink->len, str, n);
    sink->len += n;
}

// Prints `exception`; answers false when printing itself raised.
bool print_exception_protected(const ox_print_t *print, ox_obj_t exception) {
    nlr_buf_t nlr;
    // nlr_push answers 0 on the direct path and non-zero when a raise jumps back here. Only the
    // direct path pops the buffer; a raise has already unlinked it.
    if (nlr_push(&nlr) == 0) {
        ox_obj_print_exception(print, exception);
        nlr_pop();
        return true;
    }
    return false;
}

// Prints `exception` into a fresh outer-heap block. A printing failure or a
// full outer heap leaves no text.
char *traceback_text(ox_obj_t exception) {
    // The exception is printed twice, first only to count bytes and then into a block of that
    // size. Either pass may raise, so both are protected.
    size_t count = 0;
    ox_print_t counter = {&count, ox_print_counter_strn};
    if (!print_exception_protected(&counter, exception)) {
        return nullptr;
    }
    // One byte more than the sink may fill: for 40 counted bytes the block has 41 and the sink's
    // capacity is 40, so the terminator lands at index 40 at most.
    char *text = static_cast<char *>(port_malloc(count + 1, false));
    if (text == nullptr) {
        return nullptr;
    }
    text_sink_t sink = {text, 0, count};
    ox_print_t print = {&sink, text_sink_strn};
    if (!print_exception_protected(&print, exception)) {
        port_free(text);
        return nullptr;
    }
    text[sink.len] = '\0';
    return text;
}

// Must run while the instance is alive, since printing reads objects on its heap. The old text is
// dropped first, so a run without an error leaves null and not the traceback of an earlier run.
void store_previous_traceback(ox_obj_t exception) {
    port_free(previous_traceback);
    previous_traceback = nullptr;
    // The null test guards the type check after it. The reload exception is excluded because it
    // ends a run on request and is no error to report.
    if (exception != OX_OBJ_NULL && ox_obj_is_exception_instance(exception) &&
        exception != OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))) {
        previous_traceback = traceback_text(exception);
    }
}

// ---------------------------------------------------------------------------
// Running files.

// Runs the first of `names` that exists; answers its name, or null when none
// exists.
const char *maybe_run_list(const char *const *names, size_t count, pyexec_result_t *result) {
    for (size_t i = 0; i < count; i++) {
        if (!filesystem_file_exists(names[i])) {
            continue;
        }
        // Cleared only once a file has been found; when none exists, `result` keeps what it held
        // before the call.
        pyexec_result_clear(result);
        serial_write(LINE_CLEAR);
        ox_hal_stdout_tx_str(names[i]);
        serial_write_compressed(OX_ERROR_TEXT(" output:\r\n"));
        supervisor_set_executing_file(names[i]);
        supervisor_status_bar_update();
        pyexec_file(names[i], result);
        supervisor_set_executing_file(nullptr);
        supervisor_status_bar_update();
        return names[i];
    }
    return nullptr;
}

// The configured next-code file, when there is one; answers whether it ran.
bool run_configured_file(pyexec_result_t *result) {
    supervisor_next_code_info_t *next = next_code_configuration;
    // A configuration may carry options without a file name; the usual program names are then
    // tried.
    if (next->filename[0] == '\0') {
        return false;
    }
    // A failed directory change is ignored and the file is still tried.
    if (next->working_directory != nullptr) {
        (void)filesystem_chdir(next->working_directory);
    }
    const char *names[] = {next->filename};
    if (maybe_run_list(names, 1, result) != nullptr) {
        return true;
    }
    ox_hal_stdout_tx_str(next->filename);
    serial_write_compressed(OX_ERROR_TEXT(" not found.\r\n"));
    return false;
}

// Runs the program and answers this run's next-code options.
uint8_t run_program() {
    pyexec_result_t *result = &supervisor_exec_result;
    uint8_t options = 0;
    bool ran = false;
    if (next_code_configuration != nullptr) {
        // Cleared before the program starts, so if the flag is present after the run, it was set
        // again during it.
        next_code_configuration->options &= uint8_t(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
        // Copied before the run, so decide_after_run judges this run by the options it began with,
        // even if the program installs a new configuration.
        options = next_code_configuration->options;
        ran = run_configured_file(result);
    }
    // Each step is reached only if the one before ran nothing, and a configured file that is
    // missing also falls through to here. With only code.py.txt on the drive, the first list gives
    // null, the second runs the file, and the warning follows its output.
    if (!ran && maybe_run_list(program_files, OX_ARRAY_SIZE(program_files), result) == nullptr &&
        maybe_run_list(double_extension_files, OX_ARRAY_SIZE(double_extension_files), result) != nullptr) {
        serial_write_compressed(OX_ERROR_TEXT("WARNING: Your code filename has two extensions\r\n"));
    }
    return options;
}

// ---------------------------------------------------------------------------
// The wait after a run.

struct wait_outcome_t {
    // Handed to supervisor_next_code_after_run once the wait is over; an auto-reload during the
    // wait can still change it.
    uint8_t situation;
    bool skip_wait;
    // What run_code_py returns: true runs the program again, false leads to the prompt.
    bool answer;
};

void print_guidance(safe_mode_t safe_mode) {
    serial_write(LINE_CLEAR);
    if (autoreload_is_enabled()) {
        serial_write_compressed(
            OX_ERROR_TEXT("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n"));
    } else {
        serial_write_compressed(OX_ERROR_TEXT("Auto-reload is off.\r\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed(OX_ERROR_TEXT("Running in safe mode! Not running saved code.\r\n"));
    }
    print_safe_mode_message(safe_mode);
    if (filesystem_unmountable()) {
        serial_write_compressed(
            OX_ERROR_TEXT("The drive holds a volume that cannot be mounted; it was left unchanged. Copy your files "
                          "off over USB, or call storage.erase_filesystem() to start over.\r\n"));
    }
    ox_hal_stdout_tx_str("\r\n");
    serial_write_compressed(OX_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\r\n"));
}

// The status pattern: `blinks` flashes of 100 ms every 400 ms, then 5 s dark.
struct status_pattern_t {
    uint32_t color;
    uint32_t blinks;
    // Whether the LED is currently held by the pattern; pattern_light keeps it in step with the
    // hardware.
    bool lit;
};

constexpr uint32_t BLINK_PERIOD_MS = 400;
constexpr uint32_t BLINK_ON_MS = 100;
constexpr uint32_t PATTERN_PAUSE_MS = 5000;

// Acts only on a change, so each status_led_init is matched by one deinit however often the same
// state is asked for. The colour is switched off while the LED is still initialised.
void pattern_light(status_pattern_t *p, bool on) {
    if (on && !p->lit) {
        status_led_init();
        new_status_color(p->color);
    } else if (!on && p->lit) {
        new_status_color(STATUS_COLOR_OFF);
        status_led_deinit();
    }
    p->lit = on;
}

// Shows the pattern for `t` ms into it; answers the ms until the next change,
// or 0 when the pattern is over and starts again.
uint32_t pattern_step(status_pattern_t *p, uint64_t t) {
    // With 2 blinks the flashing part is 800 ms. At t = 450 the phase is 50, so the LED is lit and
    // 50 ms remain; at 550 it is dark for another 250; at 1000 the pause has 4800 left; from 5800
    // on the answer is 0.
    uint64_t blinking = uint64_t(BLINK_PERIOD_MS) * p->blinks;
    if (t < blinking) {
        uint32_t phase = uint32_t(t % BLINK_PERIOD_MS);
        bool on = phase < BLINK_ON_MS;
        pattern_light(p, on);
        return on ? BLINK_ON_MS - phase : BLINK_PERIOD_MS - phase;
    }
    pattern_light(p, false);
    if (t < blinking + PATTERN_PAUSE_MS) {
        return uint32_t(blinking + PATTERN_PAUSE_MS - t);
    }
    return 0;
}

// An error result takes precedence over safe mode, so red is shown even when both apply. The
// pattern starts unlit, which is what pattern_light expects before its first call.
status_pattern_t status_pattern_for(int return_code, safe_mode_t safe_mode) {
    if (return_code == PYEXEC_EXCEPTION || return_code == PYEXEC_KEYBOARD_INTERRUPT) {
        return {STATUS_COLOR_RED, 2, false};
    }
    if (safe_mode != SAFE_MODE_NONE) {
        return {STATUS_COLOR_YELLOW, 3, false};
    }
    return {STATUS_COLOR_GREEN, 1, false};
}

// Waits for an auto-reload, a key, or ever, showing the pattern and the
// guidance. Sleeps until the next LED change, e-paper refresh or auto-reload
// deadline, whichever comes first; any wake-up ends a sleep early.
void wait_after_run(safe_mode_t safe_mode, status_pattern_t *pattern, wait_outcome_t *out) {
    bool printed = false;
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        background_callback_run_all();
        // Tested before the keys, so a reload that is due wins over waiting input. The reset
        // consumes the request; otherwise it would still be ready at the next wait.
        if (autoreload_ready()) {
            out->situation = next_code_situation_with_reload(out->situation);
            autoreload_reset();
            out->answer = true;
            return;
        }
        bool connected = serial_connected();
        // While a reload is pending, input stays unread and the loop goes on until the reload is
        // ready.
        if (connected && serial_bytes_available() != 0 && !autoreload_pending()) {
            // The key is consumed here and does not reach the prompt. CTRL-D asks for another run;
            // any other key opens the prompt.
            uint8_t c = serial_read();
            out->answer = c == CHAR_CTRL_D;
            if (out->answer) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
            }
            return;
        }
        // Forgetting the guidance on disconnect makes it appear again for the next console that
        // connects.
        if (!connected) {
            printed = false;
        } else if (!printed && !autoreload_pending()) {
            print_guidance(safe_mode);
            printed = true;
        }
        uint32_t epaper_ms = autoreload_pending() ? 0 : maybe_refresh_epaperdisplay();
        uint32_t sleep_ms = pattern_step(pattern, supervisor_ticks_ms64() - start);
        // 0 marks the end of the pattern, not a sleep time: restart its clock and go round at
        // once.
        if (sleep_ms == 0) {
            start = supervisor_ticks_ms64();
            continue;
        }
        // Here 0 means that no refresh is due, so it must not shorten the sleep. A reload time of
        // 0 below does count: with 300 ms to the LED change, 0 for the display and 120 to the
        // reload, the sleep is 120 ms.
        if (epaper_ms != 0 && epaper_ms < sleep_ms) {
            sleep_ms = epaper_ms;
        }
        uint32_t reload_ms = autoreload_ms_until_ready();
        if (reload_ms < sleep_ms) {
            sleep_ms = reload_ms;
        }
        // The timer is armed before idling, or nothing would end the sleep on time.
        port_interrupt_after_ticks(sleep_ms);
        port_idle_until_interrupt();
    }
}

// What the run's result means for the wait and for a next-code configuration.
wait_outcome_t decide_after_run(int return_code, uint8_t options) {
    wait_outcome_t out;
    if ((return_code & PYEXEC_RELOAD) != 0) {
        out.situation = NEXT_CODE_SITUATION_RELOAD;
        // A run stopped by auto-reload still goes through the wait, which holds on until the
        // reload is ready and then resets it. A reload for another reason starts the next run at
        // once.
        out.skip_wait = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
    } else if (return_code == PYEXEC_NORMAL_EXIT) {
        out.situation = NEXT_CODE_SITUATION_SUCCESS;
        out.skip_wait = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
    } else {
        out.situation = NEXT_CODE_SITUATION_ERROR;
        out.skip_wait = (options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0;
    }
    // A forced exit overrides the options: no wait, and on to the prompt. Otherwise a skipped wait
    // means running again, and a wait that does take place sets the answer itself.
    if ((return_code & PYEXEC_FORCED_EXIT) != 0) {
        out.skip_wait = true;
        out.answer = false;
    } else {
        out.answer = out.skip_wait;
    }
    return out;
}

// ---------------------------------------------------------------------------
// The boot phase.

void print_boot_banner() {
    ox_cprintf(&ox_plat_print, OX_ERROR_TEXT("%s\nBoard ID:%s\n"), tavrix_banner(), TAVRIX_BOARD_ID);
    // Bytes the driver does not supply stay zero, so the line has sixteen digits even if the read
    // fails.
    uint8_t uid[8] = {};
    (void)hwinfo_get_device_id(uid, sizeof uid);
    serial_write_compressed(OX_ERROR_TEXT("UID:"));
    for (uint8_t byte : uid) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        ox_hal_stdout_tx_str(hex);
    }
    ox_hal_stdout_tx_strn_cooked("\n", 1);
}

// Runs the boot file with the console captured, then keeps the capture in
// "/boot_out.txt".
void run_boot_file(pyexec_result_t *result) {
    boot_output_t capture;
    supervisor_status_bar_suspend();
    boot_output_start(&capture);
    // The console now points at a local object, so the pointer must be withdrawn before this
    // function returns.
    console_set_capture(&capture);
    // Stays in force until boot_out.txt has been written below, since that write needs it as well
    // as the boot file.
    filesystem_set_internal_ignore_write_protection(true);
    print_boot_banner();
    port_boot_info();
    maybe_run_list(boot_files, OX_ARRAY_SIZE(boot_files), result);
    boot_output_stop(&capture);
    console_set_capture(nullptr);
    supervisor_status_bar_resume();
    int err = filesystem_update_boot_output(capture.text, capture.len);
    if (err != 0) {
        printk("boot_out.txt not written: %d\n", err);
    }
    filesystem_set_internal_ignore_write_protection(false);
}

void run_boot_py(safe_mode_t safe_mode) {
    // After a failed allocation another start could fail the same way and reset again before USB
    // and the console are up.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool may_run = filesystem_present() && safe_mode == SAFE_MODE_NONE;
    // An instance is started even if no boot file may run. The USB defaults are set before the
    // boot file, so that its own choices come later and stand.
    start_mp(safe_mode);
    usb_set_defaults();
    pyexec_result_t result;
    pyexec_result_clear(&result);
    if (may_run) {
        run_boot_file(&result);
    }
    cleanup_after_vm(result.exception);
}

// ---------------------------------------------------------------------------
// The supervisor cycle.

[[noreturn]] void supervisor_cycle() {
    // Starting as a forced exit sends the first pass straight to the program; `first` only keeps
    // the soft reboot message from appearing at power-up.
    int result = PYEXEC_FORCED_EXIT;
    bool first = true;
    for (;;) {
        if ((result & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) != 0) {
            if (!first) {
                serial_write_compressed(OX_ERROR_TEXT("soft reboot\r\n"));
            }
            first = false;
            // When run_code_py answers true, `result` is unchanged, so the next pass announces a
            // soft reboot and runs the program again. In raw mode the program is skipped and the
            // prompt opens directly.
            if (pyexec_mode_kind != PYEXEC_MODE_RAW_REPL && run_code_py(get_safe_mode())) {
                continue;
            }
        }
        // A result with neither bit set, for instance, opens the prompt again without running the
        // program in between.
        result = run_repl(get_safe_mode());
    }
}

void start_up() {
    set_safe_mode(port_init());
    reset_all_pins();
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(LINE_CLEAR);
    // Asked only when port_init gave no reason, so an earlier reason is not overwritten.
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    stack_init();
    supervisor_status_bar_init();
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_TAVRIX);
    }
    reset_port();
    reset_board();
    board_init();
    common_hal_displayio_auto_primary_display();
    serial_write(LINE_CLEAR);
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    // Read afresh, because a failed filesystem_init above may have set a safe mode since the last
    // test.
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // The host may write the drive; Python code may not.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    run_boot_py(get_safe_mode());
    // USB comes up only now, so that the boot file could configure it.
    usb_init();
    serial_init();
    supervisor_status_bar_request_update(true);
}

}  // namespace

void start_mp(safe_mode_t safe_mode) {
    // The workflow has no per-instance state on this board.
    ox_stack_set_top(port_stack_get_top());
    size_t stack_size = port_stack_get_size();
    ox_stack_set_limit(stack_size > OX_CSTACK_MARGIN ? stack_size - OX_CSTACK_MARGIN : 0);
    filesystem_flush();
    size_t pystack_size = 0;
    instance_memory.pystack = allocate_memory(safe_mode, PYSTACK_SIZE, &pystack_size);
    uint8_t *pystack = static_cast<uint8_t *>(instance_memory.pystack);
    ox_pystack_init(pystack, pystack + pystack_size);
    size_t heap_size = 0;
    instance_memory.heap = allocate_memory(safe_mode, HEAP_START_SIZE, &heap_size);
    uint8_t *heap = static_cast<uint8_t *>(instance_memory.heap);
    gc_init(heap, heap + heap_size);
    ox_init();
    // The history of the previous instance points into its freed heap.
    readline_init0();
    set_initial_sys_path();
    // Every run starts in the drive's root directory.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir("/");
        nlr_pop();
    }
    vm_set_running(true);
}

// Takes the instance down in dependency order: the traceback while objects can still be read, then
// hardware and files, then whatever refers to the heap, and the memory itself last.
// OX_OBJ_SENTINEL keeps the stored traceback, whereas OX_OBJ_NULL clears it.
void cleanup_after_vm(ox_obj_t exception) {
    if (exception != OX_OBJ_SENTINEL) {
        store_previous_traceback(exception);
    }
    reset_displays();
    reset_port();
    reset_board();
    filesystem_flush();
    vm_set_running(false);
    // Volumes a program mounted live on the collected heap, which goes away
    // below: the next instance must not find them in the mount table.
    ox_vfs_umount_heap_mounts();
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    // Freed only after gc_deinit, when the collector has finished with the block.
    port_free(instance_memory.heap);
    port_free(instance_memory.pystack);
    instance_memory = {nullptr, nullptr};
    reset_all_pins();
}

// The text stays owned here: the pointer is valid only until a later cleanup_after_vm replaces or
// clears it.
const char *supervisor_previous_traceback() { return previous_traceback; }

// Runs the program once, takes its instance down, then waits if needed; true asks supervisor_cycle
// for another run. The wait comes after the cleanup, so no interpreter memory is held during it.
bool run_code_py(safe_mode_t safe_mode) {
    wait_outcome_t outcome = {NEXT_CODE_SITUATION_NOT_RUN, false, false};
    filesystem_flush();
    // With a reload already pending the program is not started; the wait below lasts until the
    // reload is ready, and the next call runs it.
    if (safe_mode == SAFE_MODE_NONE && !autoreload_pending()) {
        start_mp(safe_mode);
        usb_setup_with_vm();
        uint8_t options = run_program();
        int return_code = supervisor_exec_result.return_code;
        if ((return_code & PYEXEC_RELOAD) != 0 && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            serial_write_compressed(OX_ERROR_TEXT("\r\nCode stopped by auto-reload. Reloading soon.\r\n"));
        } else {
            serial_write_compressed(OX_ERROR_TEXT("\r\nCode done running.\r\n"));
        }
        cleanup_after_vm(supervisor_exec_result.exception);
        // The exception lived on the heap that has just been freed, so the reference must not
        // survive.
        supervisor_exec_result.exception = OX_OBJ_NULL;
        outcome = decide_after_run(return_code, options);
    }
    status_pattern_t pattern = status_pattern_for(supervisor_exec_result.return_code, safe_mode);
    if (!outcome.skip_wait) {
        wait_after_run(safe_mode, &pattern, &outcome);
    }
    // Called after the wait, since an auto-reload there can alter the situation.
    supervisor_next_code_after_run(outcome.situation);
    // A key or reload may end the wait in the middle of a flash; this turns the LED off and
    // releases it.
    pattern_light(&pattern, false);
    return outcome.answer;
}

int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_mp(safe_mode);
    usb_setup_with_vm();
    // Holds off auto-reload for the whole visit; the resume with the same reason below must
    // balance it.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        pyexec_result_t result;
        // The result is discarded: whether repl.py succeeds or fails, the prompt opens.
        maybe_run_list(repl_files, OX_ARRAY_SIZE(repl_files), &result);
    }
    status_led_init();
    new_status_color(STATUS_COLOR_WHITE);
    status_led_deinit();
    int result;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        result = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        supervisor_set_executing_file("REPL");
        supervisor_status_bar_update();
        result = pyexec_friendly_repl();
        supervisor_set_executing_file(nullptr);
        supervisor_status_bar_update();
    }
    // The sentinel keeps the last program's traceback, so a visit to the prompt does not erase it.
    cleanup_after_vm(OX_OBJ_SENTINEL);
    status_led_init();
    new_status_color(STATUS_COLOR_OFF);
    status_led_deinit();
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    // Set last, so a program started after the visit sees the prompt as its run reason.
    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    return result;
}

// Does not return, because supervisor_cycle loops for ever.
void tavrix_main() {
    start_up();
    supervisor_cycle();
}
