// The microcontroller module: its functions and table.
#include "shared-bindings/microcontroller/__init__.h"

#include "ports/zephyr/common-hal/microcontroller/interrupts.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/nvm/ByteArray.h"

namespace {

ox_obj_t mcu_delay_us(ox_obj_t delay) {
    common_hal_mcu_delay_us(static_cast<uint32_t>(ox_obj_get_int(delay)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

ox_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

ox_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

ox_obj_t mcu_on_next_reset(ox_obj_t run_mode) {
    if (!ox_obj_is_type(run_mode, &mcu_runmode_type)) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("Invalid %q"), OX_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(mcu_runmode_t(OX_OBJ_TO_PTR<const tv_enum_obj_t>(run_mode)->value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

ox_obj_t mcu_reset() { common_hal_mcu_reset(); }
OX_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

const ox_rom_map_elem_t mcu_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_microcontroller)},
    {OX_ROM_QSTR(OX_QSTR_cpu), OX_ROM_PTR(&common_hal_mcu_processor_obj)},
    {OX_ROM_QSTR(OX_QSTR_delay_us), OX_ROM_PTR(&mcu_delay_us_obj)},
    {OX_ROM_QSTR(OX_QSTR_disable_interrupts), OX_ROM_PTR(&mcu_disable_interrupts_obj)},
    {OX_ROM_QSTR(OX_QSTR_enable_interrupts), OX_ROM_PTR(&mcu_enable_interrupts_obj)},
    {OX_ROM_QSTR(OX_QSTR_on_next_reset), OX_ROM_PTR(&mcu_on_next_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset), OX_ROM_PTR(&mcu_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_nvm), OX_ROM_PTR(&common_hal_mcu_nvm_obj)},
    {OX_ROM_QSTR(OX_QSTR_watchdog), OX_ROM_PTR(ox_const_none)},
    {OX_ROM_QSTR(OX_QSTR_ResetReason), OX_ROM_PTR(&mcu_reset_reason_type)},
    {OX_ROM_QSTR(OX_QSTR_RunMode), OX_ROM_PTR(&mcu_runmode_type)},
    {OX_ROM_QSTR(OX_QSTR_Pin), OX_ROM_PTR(&mcu_pin_type)},
    {OX_ROM_QSTR(OX_QSTR_pin), OX_ROM_PTR(&mcu_pin_module)},
    {OX_ROM_QSTR(OX_QSTR_Processor), OX_ROM_PTR(&mcu_processor_type)},
};
OX_DEFINE_CONST_DICT(mcu_globals, mcu_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(mcu_pin_module, mcu_pin_globals);
OX_DEFINE_CONST_MODULE(ox_module_microcontroller, mcu_globals);
