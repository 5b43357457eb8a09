// User-visible message texts.
//
// Invariant: every exception text and supervisor message is an
// ox_rom_error_text_t made with OX_ERROR_TEXT("..."); code never reads its
// bytes directly but asks for its decoded length and text, so the storage
// form can change without touching any caller.
#pragma once

#include <cstddef>

struct ox_rom_error_text_tag;
typedef const ox_rom_error_text_tag *ox_rom_error_text_t;

#define OX_ERROR_TEXT(s) (reinterpret_cast<ox_rom_error_text_t>("" s))

// Decoded length in bytes, without a terminating zero.
size_t ox_decompress_rom_string_length(ox_rom_error_text_t msg);
// Writes the decoded text and a terminating zero into dst, which holds at
// least ox_decompress_rom_string_length(msg) + 1 bytes.
void ox_decompress_rom_string(char *dst, ox_rom_error_text_t msg);
