// microcontroller.Processor: the one processor object and its read-only
// properties.
#include <cmath>

#include "py/objarray.h"
#include "py/objfun.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/util.h"

namespace {

// A reading that is not a number is answered as None.
ox_obj_t reading_obj(float value) { return std::isnan(value) ? ox_const_none : ox_obj_new_float(value); }

ox_obj_t processor_get_frequency(ox_obj_t) {
    return ox_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);

ox_obj_t processor_get_reset_reason(ox_obj_t) {
    return mcu_reset_reason_obj(common_hal_mcu_processor_get_reset_reason());
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);

ox_obj_t processor_get_temperature(ox_obj_t) { return reading_obj(common_hal_mcu_processor_get_temperature()); }
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);

ox_obj_t processor_get_voltage(ox_obj_t) { return reading_obj(common_hal_mcu_processor_get_voltage()); }
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);

ox_obj_t processor_get_uid(ox_obj_t) {
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return ox_obj_new_bytearray(sizeof raw_id, raw_id);
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);

TV_PROPERTY_GETTER(processor_frequency, &processor_get_frequency_obj);
TV_PROPERTY_GETTER(processor_reset_reason, &processor_get_reset_reason_obj);
TV_PROPERTY_GETTER(processor_temperature, &processor_get_temperature_obj);
TV_PROPERTY_GETTER(processor_voltage, &processor_get_voltage_obj);
TV_PROPERTY_GETTER(processor_uid, &processor_get_uid_obj);

const ox_rom_map_elem_t processor_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_frequency), OX_ROM_PTR(&processor_frequency)},
    {OX_ROM_QSTR(OX_QSTR_reset_reason), OX_ROM_PTR(&processor_reset_reason)},
    {OX_ROM_QSTR(OX_QSTR_temperature), OX_ROM_PTR(&processor_temperature)},
    {OX_ROM_QSTR(OX_QSTR_uid), OX_ROM_PTR(&processor_uid)},
    {OX_ROM_QSTR(OX_QSTR_voltage), OX_ROM_PTR(&processor_voltage)},
};
OX_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, OX_QSTR_Processor, OX_TYPE_FLAG_SPECIAL_ACCESSORS,
                         ox_slot_locals_dict(&processor_locals_dict));

const ox_obj_base_t common_hal_mcu_processor_obj = {&mcu_processor_type};
