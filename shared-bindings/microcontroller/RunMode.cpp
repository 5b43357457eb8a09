// microcontroller.RunMode and microcontroller.ResetReason: the constant
// members, indexed by value.
#include "shared-bindings/microcontroller/__init__.h"

namespace {

const tv_enum_obj_t run_modes[] = {
    TV_ENUM_MEMBER(mcu_runmode_type, RUNMODE_UF2, OX_QSTR_UF2),
    TV_ENUM_MEMBER(mcu_runmode_type, RUNMODE_NORMAL, OX_QSTR_NORMAL),
    TV_ENUM_MEMBER(mcu_runmode_type, RUNMODE_SAFE_MODE, OX_QSTR_SAFE_MODE),
    TV_ENUM_MEMBER(mcu_runmode_type, RUNMODE_BOOTLOADER, OX_QSTR_BOOTLOADER),
};
static_assert(sizeof run_modes / sizeof run_modes[0] == RUNMODE_BOOTLOADER + 1);

const ox_rom_map_elem_t run_mode_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_UF2), OX_ROM_PTR(&run_modes[RUNMODE_UF2])},
    {OX_ROM_QSTR(OX_QSTR_NORMAL), OX_ROM_PTR(&run_modes[RUNMODE_NORMAL])},
    {OX_ROM_QSTR(OX_QSTR_SAFE_MODE), OX_ROM_PTR(&run_modes[RUNMODE_SAFE_MODE])},
    {OX_ROM_QSTR(OX_QSTR_BOOTLOADER), OX_ROM_PTR(&run_modes[RUNMODE_BOOTLOADER])},
};
OX_DEFINE_CONST_DICT(run_mode_locals_dict, run_mode_locals_table);

const tv_enum_obj_t reset_reasons[] = {
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_POWER_ON, OX_QSTR_POWER_ON),
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_BROWNOUT, OX_QSTR_BROWNOUT),
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_SOFTWARE, OX_QSTR_SOFTWARE),
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_DEEP_SLEEP_ALARM, OX_QSTR_DEEP_SLEEP_ALARM),
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_RESET_PIN, OX_QSTR_RESET_PIN),
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_WATCHDOG, OX_QSTR_WATCHDOG),
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_UNKNOWN, OX_QSTR_UNKNOWN),
    TV_ENUM_MEMBER(mcu_reset_reason_type, RESET_REASON_RESCUE_DEBUG, OX_QSTR_RESCUE_DEBUG),
};
static_assert(sizeof reset_reasons / sizeof reset_reasons[0] == RESET_REASON_RESCUE_DEBUG + 1);

const ox_rom_map_elem_t reset_reason_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_POWER_ON), OX_ROM_PTR(&reset_reasons[RESET_REASON_POWER_ON])},
    {OX_ROM_QSTR(OX_QSTR_BROWNOUT), OX_ROM_PTR(&reset_reasons[RESET_REASON_BROWNOUT])},
    {OX_ROM_QSTR(OX_QSTR_SOFTWARE), OX_ROM_PTR(&reset_reasons[RESET_REASON_SOFTWARE])},
    {OX_ROM_QSTR(OX_QSTR_DEEP_SLEEP_ALARM), OX_ROM_PTR(&reset_reasons[RESET_REASON_DEEP_SLEEP_ALARM])},
    {OX_ROM_QSTR(OX_QSTR_RESET_PIN), OX_ROM_PTR(&reset_reasons[RESET_REASON_RESET_PIN])},
    {OX_ROM_QSTR(OX_QSTR_WATCHDOG), OX_ROM_PTR(&reset_reasons[RESET_REASON_WATCHDOG])},
    {OX_ROM_QSTR(OX_QSTR_UNKNOWN), OX_ROM_PTR(&reset_reasons[RESET_REASON_UNKNOWN])},
    {OX_ROM_QSTR(OX_QSTR_RESCUE_DEBUG), OX_ROM_PTR(&reset_reasons[RESET_REASON_RESCUE_DEBUG])},
};
OX_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, OX_QSTR_RunMode, OX_TYPE_FLAG_NONE,
                         ox_slot_print(tv_enum_print<OX_QSTR_microcontroller>),
                         ox_slot_locals_dict(&run_mode_locals_dict));
OX_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, OX_QSTR_ResetReason, OX_TYPE_FLAG_NONE,
                         ox_slot_print(tv_enum_print<OX_QSTR_microcontroller>),
                         ox_slot_locals_dict(&reset_reason_locals_dict));

ox_obj_t mcu_reset_reason_obj(mcu_reset_reason_t reason) {
    return OX_OBJ_FROM_PTR(&reset_reasons[reason]);
}
