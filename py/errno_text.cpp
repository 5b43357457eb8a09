// Names and texts of the firmware's error numbers.
#include "py/errno_text.h"

#include "py/error_text.h"

namespace {

struct errno_name_t {
    int number;
    qstr name;
};

// The number comes from the enum constant, so num goes unused here; rows keep the order of
// OX_FOR_EACH_ERRNO.
#define OX_ERRNO_NAME_ENTRY(sym, num, name) {sym, name},
constexpr errno_name_t errno_names[] = {OX_FOR_EACH_ERRNO(OX_ERRNO_NAME_ENTRY)};
#undef OX_ERRNO_NAME_ENTRY

struct errno_text_t {
    int number;
    ox_rom_error_text_t text;
};

// Only the errors a user meets on the board's own drive are spelt out; the
// rest cost no flash beyond their names.
const errno_text_t errno_texts[] = {
    {OX_EPERM, OX_ERROR_TEXT("Operation not permitted")},
    {OX_ENOENT, OX_ERROR_TEXT("No such file/directory")},
    {OX_EIO, OX_ERROR_TEXT("Input/output error")},
    {OX_EACCES, OX_ERROR_TEXT("Permission denied")},
    {OX_EEXIST, OX_ERROR_TEXT("File exists")},
    {OX_ENODEV, OX_ERROR_TEXT("No such device")},
    {OX_EINVAL, OX_ERROR_TEXT("Invalid argument")},
    {OX_ENOSPC, OX_ERROR_TEXT("No space left on device")},
    {OX_EROFS, OX_ERROR_TEXT("Read-only filesystem")},
};

}  // namespace

// Scans linearly and compares without narrowing errno_ to int; an unlisted number gives
// OX_QSTR_NULL, which callers must test for.
qstr ox_errno_name(ox_int_t errno_) {
    for (const errno_name_t &e : errno_names) {
        if (e.number == errno_) {
            return e.name;
        }
    }
    return OX_QSTR_NULL;
}

// The result may point into buf or at an interned string, so callers must use the returned pointer
// rather than read buf.
const char *ox_common_errno_to_str(ox_obj_t errno_val, char *buf, size_t len) {
    if (!ox_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    ox_int_t number = OX_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_text_t &e : errno_texts) {
        // The strict comparison leaves room for the terminating zero: "File exists" has 11
        // characters and needs a len of at least 12. With less, nothing is written to buf and the
        // name EEXIST is returned instead.
        if (e.number == number && ox_decompress_rom_string_length(e.text) < len) {
            ox_decompress_rom_string(buf, e.text);
            return buf;
        }
    }
    qstr name = ox_errno_name(number);
    return name == OX_QSTR_NULL ? nullptr : qstr_str(name);
}
