// The time module: monotonic clocks, sleeping, and calendar conversions.
// The board has no real-time clock, so nothing answers the current date.
#include "shared-bindings/time/__init__.h"

#include "py/args.h"
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"

namespace {

constexpr size_t STRUCT_TIME_FIELDS = 9;
// 2000-01-01 00:00:00, the first second the calendar functions accept.
constexpr uint32_t SECONDS_1970_TO_2000 = 946684800;

ox_obj_t struct_time_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);

constexpr qstr struct_time_fields[STRUCT_TIME_FIELDS] = {
    OX_QSTR_tm_year, OX_QSTR_tm_mon,  OX_QSTR_tm_mday, OX_QSTR_tm_hour,  OX_QSTR_tm_min,
    OX_QSTR_tm_sec,  OX_QSTR_tm_wday, OX_QSTR_tm_yday, OX_QSTR_tm_isdst,
};
constinit const auto struct_time_type =
    ox_rom_namedtuple_type_record(OX_QSTR_struct_time, struct_time_make_new, struct_time_fields);

// struct_time(sequence): nine items, taken as they are.
ox_obj_t struct_time_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_FUN_SIG(1, 1, false));
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(args[0], &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                int(STRUCT_TIME_FIELDS), int(len));
    }
    auto *tuple = OX_OBJ_TO_PTR<ox_obj_tuple_t>(ox_obj_new_tuple(STRUCT_TIME_FIELDS, items));
    tuple->base.type = type;
    return OX_OBJ_FROM_PTR(tuple);
}

ox_obj_t struct_time_from_seconds(uint32_t seconds) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
    ox_obj_t items[STRUCT_TIME_FIELDS] = {
        ox_obj_new_int(tm.tm_year),     OX_OBJ_NEW_SMALL_INT(tm.tm_mon),  OX_OBJ_NEW_SMALL_INT(tm.tm_mday),
        OX_OBJ_NEW_SMALL_INT(tm.tm_hour), OX_OBJ_NEW_SMALL_INT(tm.tm_min), OX_OBJ_NEW_SMALL_INT(tm.tm_sec),
        OX_OBJ_NEW_SMALL_INT(tm.tm_wday), OX_OBJ_NEW_SMALL_INT(tm.tm_yday), OX_OBJ_NEW_SMALL_INT(-1),
    };
    auto *tuple = OX_OBJ_TO_PTR<ox_obj_tuple_t>(ox_obj_new_tuple(STRUCT_TIME_FIELDS, items));
    tuple->base.type = ox_rom_namedtuple_type(struct_time_type);
    return OX_OBJ_FROM_PTR(tuple);
}

[[noreturn]] void raise_no_rtc() { ox_raise_RuntimeError(OX_ERROR_TEXT("RTC is not supported on this board")); }

ox_obj_t time_monotonic() {
    auto ms = static_cast<ox_float_t>(common_hal_time_monotonic_ms());
    return ox_obj_new_float(ms / 1000);
}
OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

ox_obj_t time_monotonic_ns() { return ox_obj_new_int_from_ull(common_hal_time_monotonic_ns()); }
OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

ox_obj_t time_sleep(ox_obj_t seconds_in) {
    ox_float_t ms = ox_obj_get_float(seconds_in) * 1000 + ox_float_t(0.5);
    if (ms < 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), OX_QSTR_seconds, 0);
    }
    // Beyond 2^32 ms (49 days) the wait is capped; a longer sleep is ended by
    // the same Ctrl-C or reload as any other.
    common_hal_time_delay_ms(ms >= ox_float_t(4294967295.0) ? UINT32_MAX : uint32_t(ms));
    ox_handle_pending(true);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

ox_obj_t time_time() { raise_no_rtc(); }
OX_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

// Seconds from 2000 up to the end of the unsigned 32-bit count (2106).
uint32_t timestamp_arg(ox_obj_t secs) {
    if (ox_obj_is_float(secs) || ox_obj_is_type(secs, &ox_type_float)) {
        secs = ox_obj_new_int_from_float(ox_obj_get_float(secs));
    }
    if (!ox_obj_is_int(secs)) {
        ox_raise_TypeError_int_conversion(secs);
    }
    bool in_range = ox_obj_is_true(ox_binary_op(OX_BINARY_OP_MORE_EQUAL, secs, ox_obj_new_int_from_uint(SECONDS_1970_TO_2000))) &&
                    ox_obj_is_true(ox_binary_op(OX_BINARY_OP_LESS_EQUAL, secs, ox_obj_new_int_from_uint(UINT32_MAX)));
    if (!in_range) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    uint8_t bytes[4];
    ox_obj_int_to_bytes_impl(secs, false, sizeof bytes, bytes);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

ox_obj_t time_localtime(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0 || args[0] == ox_const_none) {
        raise_no_rtc();
    }
    return struct_time_from_seconds(timestamp_arg(args[0]));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

ox_obj_t time_mktime(ox_obj_t t) {
    if (!ox_obj_is_type(t, &ox_type_tuple) && !ox_obj_is_type(t, ox_rom_namedtuple_type(struct_time_type))) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), OX_QSTR_value,
                                static_cast<qstr>(OX_QSTR_tuple), static_cast<qstr>(ox_obj_get_type(t)->name));
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                int(STRUCT_TIME_FIELDS), int(len));
    }
    ox_int_t year = ox_obj_get_int(items[0]);
    if (year < 2000) {
        ox_raise_OverflowError_varg(OX_ERROR_TEXT("%q out of range"), OX_QSTR_tm_year);
    }
    int64_t seconds = timeutils_mktime_1970(year, ox_obj_get_int(items[1]), ox_obj_get_int(items[2]),
                                            ox_obj_get_int(items[3]), ox_obj_get_int(items[4]),
                                            ox_obj_get_int(items[5]));
    return ox_obj_new_int_from_ull(static_cast<unsigned long long>(seconds));
}
OX_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

const ox_rom_map_elem_t time_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_time)},
    {OX_ROM_QSTR(OX_QSTR_monotonic), OX_ROM_PTR(&time_monotonic_obj)},
    {OX_ROM_QSTR(OX_QSTR_monotonic_ns), OX_ROM_PTR(&time_monotonic_ns_obj)},
    {OX_ROM_QSTR(OX_QSTR_sleep), OX_ROM_PTR(&time_sleep_obj)},
    {OX_ROM_QSTR(OX_QSTR_time), OX_ROM_PTR(&time_time_obj)},
    {OX_ROM_QSTR(OX_QSTR_localtime), OX_ROM_PTR(&time_localtime_obj)},
    {OX_ROM_QSTR(OX_QSTR_mktime), OX_ROM_PTR(&time_mktime_obj)},
    {OX_ROM_QSTR(OX_QSTR_struct_time), OX_ROM_PTR(&struct_time_type)},
};
OX_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_time, time_module_globals);
