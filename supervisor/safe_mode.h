// Safe mode: why the board refuses to run saved code, how a request for it
// crosses a warm reset, and the message that explains it.
//
// Invariant: the current reason is decided once at start-up and changes while
// running only by resetting the chip through reset_into_safe_mode. Reason
// values are fixed: they travel in the warm-reset word.
#pragma once

#include <cstdint>

#include "py/error_text.h"

enum safe_mode_t : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_TAVRIX = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t reason);

// The start-up window: consumes a request carried by the warm-reset word, or
// shows the yellow pattern for 1000 ms during which a reset (or the boot
// button) asks for user safe mode. Answers the reason to start with.
safe_mode_t wait_for_safe_mode_reset();

// Stores the warm-reset word that asks the next start-up for `reason`.
void safe_mode_on_next_reset(safe_mode_t reason);

// Resets the chip into safe mode for `reason`. Inside safe mode already (both
// reasons above SAFE_MODE_BROWNOUT) it reports on the kernel console and idles
// for ever instead, so that a failure in safe mode cannot loop through resets.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);

// Writes the explanation for `reason` to the console; nothing for NONE.
void print_safe_mode_message(safe_mode_t reason);

// The reason's own sentence, and whether it is a crash of the firmware itself
// (which asks the user to file an issue).
ox_rom_error_text_t safe_mode_reason_text(safe_mode_t reason);
bool safe_mode_is_crash(safe_mode_t reason);

// The warm-reset word: 0xAD0000AF | reason << 8.
inline constexpr uint32_t SAFE_MODE_SAVED_WORD_MAGIC = 0xAD0000AFu;
constexpr uint32_t safe_mode_saved_word(safe_mode_t reason) {
    return SAFE_MODE_SAVED_WORD_MAGIC | (uint32_t(reason) << 8);
}
// The reason a warm-reset word asks for, SAFE_MODE_NONE when it carries none.
constexpr safe_mode_t safe_mode_from_saved_word(uint32_t word) {
    if ((word & ~0x00FFFF00u) != SAFE_MODE_SAVED_WORD_MAGIC) {
        return SAFE_MODE_NONE;
    }
    return safe_mode_t((word >> 8) & 0xFFu);
}

// How reset_into_safe_mode leaves once the request is stored: by resetting the
// chip, or, inside safe mode already, by halting. The default resets through
// the port and halts by idling for ever. A replacement must not return to its
// caller (a test leaves with longjmp); passing null restores the default.
enum class safe_mode_exit_t : uint8_t { RESET, HALT };
typedef void (*safe_mode_exit_fn_t)(safe_mode_t reason, safe_mode_exit_t how);
safe_mode_exit_fn_t safe_mode_set_exit_fn(safe_mode_exit_fn_t fn);
