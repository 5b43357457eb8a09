// The `microcontroller` module: the chip's pins, its processor and the
// chip-wide controls (interrupt masking, the next reset, resetting).
//
// Invariant: every object the module hands out is constant or static; the
// run-mode and reset-reason values are fixed (they match
// mcu_reset_reason_t and the run modes below).
#pragma once

#include <cstdint>

#include "py/enum.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "ports/zephyr/common-hal/microcontroller/processor.h"

enum mcu_runmode_t : uint8_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

extern "C" const ox_obj_type_t mcu_runmode_type;
extern "C" const ox_obj_type_t mcu_reset_reason_type;
extern "C" const ox_obj_type_t mcu_processor_type;

// microcontroller.pin: every pin of the chip by its port name.
extern const ox_obj_dict_t mcu_pin_globals;
extern const ox_obj_module_t mcu_pin_module;

// The one Processor object.
extern const ox_obj_base_t common_hal_mcu_processor_obj;
ox_obj_t mcu_reset_reason_obj(mcu_reset_reason_t reason);

// Returns at once on this board.
void common_hal_mcu_delay_us(uint32_t us);
// Only RUNMODE_SAFE_MODE has an effect: the next start-up is asked for safe
// mode SAFE_MODE_PROGRAMMATIC.
void common_hal_mcu_on_next_reset(mcu_runmode_t run_mode);
// Flushes the drive, then reboots warm; does not return.
[[noreturn]] void common_hal_mcu_reset();

// The processor's fixed facts on this board.
uint32_t common_hal_mcu_processor_get_frequency();
float common_hal_mcu_processor_get_temperature();
float common_hal_mcu_processor_get_voltage();
inline constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 8;
// The chip's device id, padded with zero bytes when it cannot be read whole.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
