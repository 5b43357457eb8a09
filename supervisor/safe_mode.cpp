// Safe mode: the current reason, the start-up window, entering safe mode
// through a reset, and the explanation printed between runs.
#include "supervisor/safe_mode.h"

#include <zephyr/sys/printk.h>

#include "ports/zephyr/common-hal/microcontroller/processor.h"
#include "py/misc.h"
#include "supervisor/console.h"
#include "supervisor/port.h"
#include "supervisor/status_led.h"
#include "supervisor/tick.h"

namespace {

// Decides at start-up whether the board runs normally or in safe mode, and carries a request for
// safe mode across a reset in the port's saved word. Start-up first consumes a request found in
// that word; without one, certain reset reasons open a one-second window in which the user can ask
// for it. A later failure stores its reason and resets, or halts when safe mode is already active.
// The reason table supplies the sentence and crash mark for the message.
safe_mode_t current_safe_mode = SAFE_MODE_NONE;

// The crash mark selects the longer message that asks for an issue report.
struct reason_entry_t {
    ox_rom_error_text_t text;
    bool crash;
};

// Indexed by reason value; NONE has no sentence and is never printed.
const reason_entry_t reason_table[] = {
    {nullptr, false},
    {OX_ERROR_TEXT("Power dipped. Make sure you are providing enough power."), false},
    {OX_ERROR_TEXT("Failed to write internal flash."), true},
    {OX_ERROR_TEXT("Heap allocation when VM not running."), true},
    {OX_ERROR_TEXT("Hard fault: memory access or instruction error."), true},
    {OX_ERROR_TEXT("Interrupt error."), true},
    {OX_ERROR_TEXT("Unknown reason."), true},
    {OX_ERROR_TEXT("NLR jump failed. Likely memory corruption."), true},
    {OX_ERROR_TEXT("TAVRIX drive could not be found or created."), false},
    {OX_ERROR_TEXT("Unable to allocate to the heap."), true},
    {OX_ERROR_TEXT("The `microcontroller` module was used to boot into safe mode."), false},
    {OX_ERROR_TEXT("Unknown reason."), true},
    {OX_ERROR_TEXT("Third-party firmware fatal error."), true},
    {OX_ERROR_TEXT("Stack overflow. Increase stack size."), false},
    {OX_ERROR_TEXT("Boot device must be first (interface #0)."), false},
    {OX_ERROR_TEXT("USB devices need more endpoints than are available."), false},
    {OX_ERROR_TEXT("USB devices specify too many interface names."), false},
    {OX_ERROR_TEXT("You pressed the reset button during boot."), false},
    {OX_ERROR_TEXT("Internal watchdog timer expired."), false},
};
// Only the count is checked, 19 entries for a highest value of 18; the order must be kept in step
// with the enum by hand.
static_assert(OX_ARRAY_SIZE(reason_table) == SAFE_MODE_WATCHDOG + 1,
              "one table entry per safe-mode reason");

// The start-up window's pattern: yellow for the first half of every 250 ms.
constexpr uint32_t WINDOW_MS = 1000;
constexpr uint32_t WINDOW_PERIOD_MS = 250;
constexpr uint32_t WINDOW_ON_MS = 125;
constexpr uint32_t WINDOW_COLOR = 0x303000;

void default_exit(safe_mode_t, safe_mode_exit_t how) {
    if (how == safe_mode_exit_t::RESET) {
        reset_cpu();
    }
    // Idle rather than spin: nothing will ever end this wait for good.
    for (;;) {
        // An idle ends on any wake, so it has to be entered again each time.
        port_idle_until_interrupt();
    }
}

// Never null, because the setter turns null into default_exit; leave() therefore calls it
// unchecked.
safe_mode_exit_fn_t exit_fn = default_exit;

// If a replacement returns, even a RESET request ends as a halt, which keeps the promise not to
// return.
[[noreturn]] void leave(safe_mode_t reason, safe_mode_exit_t how) {
    exit_fn(reason, how);
    // A replacement exit function broke its contract by returning.
    default_exit(reason, safe_mode_exit_t::HALT);
    // default_exit is not declared noreturn, so this loop keeps control from running off the end.
    for (;;) {
    }
}

// Any other reset reason skips the window, and start-up goes on without the one-second wait.
bool reset_reason_opens_window(mcu_reset_reason_t reason) {
    switch (reason) {
        case RESET_REASON_POWER_ON:
        case RESET_REASON_SOFTWARE:
        case RESET_REASON_RESET_PIN:
        case RESET_REASON_UNKNOWN:
            return true;
        default:
            return false;
    }
}

// Shows the window's pattern for WINDOW_MS, sleeping until each change.
// Answers whether the boot button was pressed during it.
bool run_window() {
    status_led_init();
    uint64_t start = supervisor_ticks_ms64();
    bool pressed = false;
    for (;;) {
        uint64_t elapsed = supervisor_ticks_ms64() - start;
        // Checked before the subtraction below, so the time left is at least 1 and cannot wrap.
        if (elapsed >= WINDOW_MS) {
            break;
        }
        if (port_boot_button_pressed()) {
            pressed = true;
            break;
        }
        uint32_t phase = uint32_t(elapsed % WINDOW_PERIOD_MS);
        bool on = phase < WINDOW_ON_MS;
        new_status_color(on ? WINDOW_COLOR : 0);
        // At 300 ms the phase is 50, so the light is on and changes in 75 ms; at 900 ms the phase
        // is 150, so it is off for another 100 ms.
        uint32_t until_change = on ? WINDOW_ON_MS - phase : WINDOW_PERIOD_MS - phase;
        uint32_t until_end = uint32_t(WINDOW_MS - elapsed);
        // The shorter wait wins, so the sleep does not overrun the window. Waking early does no
        // harm, since each pass works out the phase again from the clock.
        port_interrupt_after_ticks(until_change < until_end ? until_change : until_end);
        port_idle_until_interrupt();
    }
    new_status_color(0);
    status_led_deinit();
    return pressed;
}

}  // namespace

safe_mode_t get_safe_mode() { return current_safe_mode; }

void set_safe_mode(safe_mode_t reason) { current_safe_mode = reason; }

safe_mode_t wait_for_safe_mode_reset() {
    uint32_t saved = port_get_saved_word();
    safe_mode_t requested = safe_mode_from_saved_word(saved);
    // A carried request is honoured before the reset reason is looked at, so it works after any
    // kind of reset and skips the window.
    if (requested != SAFE_MODE_NONE) {
        // The bare magic word decodes to SAFE_MODE_NONE, so the request is used once and the next
        // reset does not repeat it.
        port_set_saved_word(SAFE_MODE_SAVED_WORD_MAGIC);
        current_safe_mode = requested;
        return requested;
    }
    current_safe_mode = SAFE_MODE_NONE;
    if (!reset_reason_opens_window(common_hal_mcu_processor_get_reset_reason())) {
        return SAFE_MODE_NONE;
    }
    // A reset while the window is open starts the board in user safe mode.
    port_set_saved_word(safe_mode_saved_word(SAFE_MODE_USER));
    bool pressed = run_window();
    if (pressed) {
        return SAFE_MODE_USER;
    }
    // The window closed without a press: putting the earlier word back withdraws the user request,
    // which a later reset would otherwise carry.
    port_set_saved_word(saved);
    return SAFE_MODE_NONE;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(safe_mode_saved_word(reason));
}

void reset_into_safe_mode(safe_mode_t reason) {
    // With reason 4 active, a new reason 13 halts here and leaves the saved word untouched; if
    // either value is 0 or 1, the reset goes ahead.
    if (current_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", int(reason));
        printk("Current safe mode: %d\n", int(current_safe_mode));
        leave(reason, safe_mode_exit_t::HALT);
    }
    // The word must be stored before leaving, as nothing after leave() runs.
    safe_mode_on_next_reset(reason);
    leave(reason, safe_mode_exit_t::RESET);
}

// The previous function is handed back so that a caller can restore it later.
safe_mode_exit_fn_t safe_mode_set_exit_fn(safe_mode_exit_fn_t fn) {
    safe_mode_exit_fn_t previous = exit_fn;
    exit_fn = fn != nullptr ? fn : default_exit;
    return previous;
}

ox_rom_error_text_t safe_mode_reason_text(safe_mode_t reason) {
    // A saved word can carry any byte, such as 200, so values past the table are caught here; NONE
    // is caught too because its entry has a null text.
    if (reason == SAFE_MODE_NONE || reason >= OX_ARRAY_SIZE(reason_table)) {
        return OX_ERROR_TEXT("Unknown reason.");
    }
    return reason_table[reason].text;
}

bool safe_mode_is_crash(safe_mode_t reason) {
    // Values beyond the table count as crashes, so the message shows "Unknown reason." with the
    // request to file an issue.
    if (reason >= OX_ARRAY_SIZE(reason_table)) {
        return true;
    }
    return reason_table[reason].crash;
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(OX_ERROR_TEXT("\r\nYou are in safe mode because:\r\n"));
    if (safe_mode_is_crash(reason)) {
        serial_write_compressed(OX_ERROR_TEXT("Tavrix core code crashed hard. Whoops!\r\n"));
        serial_write_compressed(safe_mode_reason_text(reason));
        serial_write_compressed(
            OX_ERROR_TEXT("\r\nPlease file an issue with your program at https://tavrix.dev/issues."));
    } else {
        serial_write_compressed(safe_mode_reason_text(reason));
    }
    serial_write_compressed(OX_ERROR_TEXT("\r\nPress reset to exit safe mode.\r\n"));
}
