// The services the interpreter declares in py/ox_hooks.h, provided by the
// supervisor and the board port.
#include "py/ox_hooks.h"

#include <initializer_list>

#include "ports/zephyr/boards/orvane_kestle_nrf52840_devev/board_config.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/safe_mode.h"
#include "supervisor/version.h"

void ox_hook_background_work() { background_callback_run_all(); }

void ox_hook_wake_interpreter() { port_wake_main_task(); }

// The false asks for memory that need not be DMA-capable. The block outlives the interpreter
// instance, so it stays allocated until ox_hook_outer_heap_free.
void *ox_hook_outer_heap_alloc(size_t n_bytes) { return port_malloc(n_bytes, false); }

void ox_hook_outer_heap_free(void *ptr) { port_free(ptr); }

size_t ox_hook_outer_heap_largest_free() { return port_heap_get_largest_free_size(); }

// Does not return. Any reason other than NLR_JUMP_FAIL is reported as an allocation outside the
// VM, so a new ox_fatal_t value needs its own case here.
void ox_hook_fatal(ox_fatal_t why) {
    reset_into_safe_mode(why == ox_fatal_t::NLR_JUMP_FAIL ? SAFE_MODE_NLR_JUMP_FAIL
                                                          : SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
}

namespace {

// N includes the terminating zero: " with " is an array of 7 and gives 6. A plain pointer does not
// compile.
template <size_t N> constexpr size_t text_length(const char (&)[N]) { return N - 1; }

// "<board> with <chip>", built at compile time.
constexpr size_t MACHINE_LEN =
    text_length(TAVRIX_BOARD_NAME) + text_length(" with ") + text_length(TAVRIX_CHIP_NAME);
struct machine_text_t {
    char text[MACHINE_LEN + 1];
};
constexpr machine_text_t make_machine_text() {
    // Zero-filling the array puts the terminator in place, as the loop copies only the characters.
    machine_text_t m{};
    size_t n = 0;
    // These parts must match the sum in MACHINE_LEN: an extra one would overrun the array and stop
    // the build, a missing one would leave zero bytes inside the name's length.
    for (const char *part : {TAVRIX_BOARD_NAME, " with ", TAVRIX_CHIP_NAME}) {
        while (*part != '\0') {
            m.text[n++] = *part++;
        }
    }
    return m;
}
constexpr machine_text_t machine_text = make_machine_text();

const ox_obj_str_t prerelease_str = {{&ox_type_str}, 0, text_length(TAVRIX_VERSION_PRERELEASE),
                                     reinterpret_cast<const uint8_t *>(TAVRIX_VERSION_PRERELEASE)};

}  // namespace

const ox_obj_str_t ox_hook_machine_name = {{&ox_type_str}, 0, MACHINE_LEN,
                                           reinterpret_cast<const uint8_t *>(machine_text.text)};

// The count 4 repeats the template argument and must change with it.
const ox_rom_obj_tuple_t<4> ox_hook_firmware_version = {
    {&ox_type_tuple},
    4,
    {OX_ROM_INT(TAVRIX_VERSION_MAJOR), OX_ROM_INT(TAVRIX_VERSION_MINOR), OX_ROM_INT(TAVRIX_VERSION_MICRO),
     OX_ROM_PTR(&prerelease_str)}};

const char *ox_hook_firmware_version_text() { return TAVRIX_VERSION; }

const char *ox_hook_build_date() { return tavrix_build_date(); }
