// The supervisor module's functions and table.
#include "shared-bindings/supervisor/__init__.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "py/args.h"
#include "py/builtin.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/autoreload.h"
#include "supervisor/next_code.h"
#include "supervisor/settings.h"
#include "supervisor/tavrix_main.h"
#include "supervisor/tick.h"

namespace {

// Implements the functions of the supervisor module and gathers them in its table with the runtime
// and status_bar objects defined in sibling files. The functions check their arguments and then
// pass the request to supervisor code, which keeps the reload request, the last traceback, the
// settings and the choice of the next program. The longest path is set_next_code_file, which
// validates names through os.stat before it hands anything over.
ox_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A 29-bit millisecond counter that starts 65.536 s before its wrap.
ox_obj_t supervisor_ticks_ms() {
    // The wrap lies 0x20000000 - 0x1FFF0000 = 0x10000 = 65536 ms after zero. With the tick count
    // at 65535 the result is 0x1FFFFFFF, and one millisecond later it is 0, so programs that
    // forget the wrap fail early.
    constexpr uint64_t START = 0x1FFF0000;
    constexpr uint64_t MASK = 0x1FFFFFFF;
    // The sum is formed in 64 bits and masked before the cast, so the result stays between 0 and
    // 0x1FFFFFFF. Differences between two readings must be taken modulo 2^29.
    return OX_OBJ_NEW_SMALL_INT(ox_int_t((supervisor_ticks_ms64() + START) & MASK));
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

ox_obj_t supervisor_get_previous_traceback() {
    const char *text = supervisor_previous_traceback();
    // No stored text and an empty text both mean that there is nothing to report, and both become
    // None.
    if (text == nullptr || text[0] == '\0') {
        return ox_const_none;
    }
    return ox_obj_new_str(text, std::strlen(text));
}
OX_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

ox_obj_t supervisor_get_setting(size_t n_args, const ox_obj_t *args) {
    // The type is checked here so that the error names the argument and the type that was given.
    if (!ox_obj_is_str(args[0])) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), OX_QSTR_key,
                                static_cast<qstr>(OX_QSTR_str), static_cast<qstr>(ox_obj_get_type(args[0])->name));
    }
    const char *key = ox_obj_str_get_str(args[0]);
    // Without a second argument the default handed down is None.
    return settings_get_setting(key, n_args > 1 ? args[1] : ox_const_none);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

// Whether os.stat finds `path` (a file or a directory).
bool path_exists(const char *path) {
    nlr_buf_t nlr;
    // common_hal_os_stat reports failure by raising. nlr_push returns 0 at first and returns again
    // with a nonzero value when something raises, which leads to the false below. The pop belongs
    // to the success path only, since a raise has already taken the buffer off the chain. Whatever
    // was raised is dropped, so every kind of failure counts as not found.
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(path);
        nlr_pop();
        return true;
    }
    return false;
}

// A str, or "" for None.
const char *optional_text(ox_obj_t value, qstr arg_name) {
    if (value == ox_const_none) {
        return "";
    }
    if (!ox_obj_is_str(value)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                static_cast<qstr>(OX_QSTR_str), static_cast<qstr>(OX_QSTR_None),
                                static_cast<qstr>(ox_obj_get_type(value)->name));
    }
    return ox_vfs_path_text(value);
}

// Runs its checks before supervisor_set_next_code, so a wrong type or a missing path raises
// without that call being made.
ox_obj_t supervisor_set_next_code_file(size_t n_args, const ox_obj_t *pos, ox_map_t *kw) {
    // These indices must match the rows of allowed. The options have to stay last and together,
    // because the loop below runs from ARG_first_option to the end.
    enum { ARG_filename, ARG_working_directory, ARG_first_option };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_filename, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_working_directory, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = ox_const_none}},
        {OX_QSTR_reload_on_success, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_reload_on_error, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_sticky_on_success, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_sticky_on_error, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_sticky_on_reload, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    constexpr size_t N = sizeof allowed / sizeof allowed[0];
    ox_arg_val_t vals[N];
    ox_arg_parse_all(n_args, pos, kw, N, allowed, vals);
    const char *filename = optional_text(vals[ARG_filename].u_obj, OX_QSTR_filename);
    ox_obj_t wd_obj = vals[ARG_working_directory].u_obj;
    // None becomes a null pointer here, not the empty string that it gives for the filename, so a
    // missing directory stays distinct from an empty one.
    const char *working_directory = wd_obj == ox_const_none ? nullptr : optional_text(wd_obj, OX_QSTR_working_directory);
    // An empty filename, which None also yields, names no file and skips the lookup.
    if (filename[0] != '\0' && !path_exists(filename)) {
        ox_raise_ValueError(OX_ERROR_TEXT("File not found"));
    }
    if (working_directory != nullptr && !path_exists(working_directory)) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("Invalid %q"), OX_QSTR_working_directory);
    }
    // The options, one bit each in the order of the keywords.
    uint8_t options = 0;
    // The first option gets bit 0: reload_on_error is 2 and sticky_on_reload is 16, so both
    // together give 18. Reordering the rows would change the meaning of the bits.
    for (size_t i = ARG_first_option; i < N; i++) {
        options |= uint8_t(vals[i].u_bool ? 1u << (i - ARG_first_option) : 0u);
    }
    // Running out of memory comes back as a code and is raised here, with the size of the record
    // plus both texts and their terminators. For "a.py" and "/lib" that adds 5 + 5 bytes, and
    // without a directory only the first 5.
    if (supervisor_set_next_code(filename, working_directory, options) == -ENOMEM) {
        size_t wd_size = working_directory == nullptr ? 0 : std::strlen(working_directory) + 1;
        m_malloc_fail(sizeof(supervisor_next_code_info_t) + std::strlen(filename) + 1 + wd_size);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

ox_obj_t supervisor_set_usb_identification(size_t, const ox_obj_t *, ox_map_t *) {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("set_usb_identification is not available on this board"));
}
OX_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// SafeModeReason is present but is None, so looking the name up works while it offers no members.
// runtime and status_bar are ready-made objects, whereas RunReason is a type.
const ox_rom_map_elem_t supervisor_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_supervisor)},
    {OX_ROM_QSTR(OX_QSTR_runtime), OX_ROM_PTR(&supervisor_runtime_obj)},
    {OX_ROM_QSTR(OX_QSTR_reload), OX_ROM_PTR(&supervisor_reload_obj)},
    {OX_ROM_QSTR(OX_QSTR_RunReason), OX_ROM_PTR(&supervisor_run_reason_type)},
    {OX_ROM_QSTR(OX_QSTR_SafeModeReason), OX_ROM_PTR(ox_const_none)},
    {OX_ROM_QSTR(OX_QSTR_set_next_code_file), OX_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {OX_ROM_QSTR(OX_QSTR_ticks_ms), OX_ROM_PTR(&supervisor_ticks_ms_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_previous_traceback), OX_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {OX_ROM_QSTR(OX_QSTR_get_setting), OX_ROM_PTR(&supervisor_get_setting_obj)},
    {OX_ROM_QSTR(OX_QSTR_set_usb_identification), OX_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {OX_ROM_QSTR(OX_QSTR_status_bar), OX_ROM_PTR(&supervisor_status_bar_obj)},
};
OX_DEFINE_CONST_DICT(supervisor_globals, supervisor_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_supervisor, supervisor_globals);
