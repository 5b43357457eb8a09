// Message texts in their stored form.
//
// The texts are stored as plain zero-terminated text. These two functions
// are the only code that reads a message's bytes, so the storage form can
// change here alone.
#include "py/error_text.h"

#include <cstring>

size_t ox_decompress_rom_string_length(ox_rom_error_text_t msg) {
    return std::strlen(reinterpret_cast<const char *>(msg));
}

void ox_decompress_rom_string(char *dst, ox_rom_error_text_t msg) {
    std::strcpy(dst, reinterpret_cast<const char *>(msg));
}
