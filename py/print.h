// Print sinks and the formatted printer.
//
// Invariant: a sink's print_strn accepts any length including 0 and never
// fails; everything the interpreter writes flows through one.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "py/error_text.h"
#include "py/obj.h"

typedef void (*ox_print_strn_t)(void *data, const char *str, size_t len);

struct ox_print_t {
    void *data;
    ox_print_strn_t print_strn;
};

// The console with "\n" turned into "\r\n".
extern const ox_print_t ox_plat_print;
// Writes through sys.stdout's stream protocol.
extern const ox_print_t ox_sys_stdout_print;

// A sink whose data points at a size_t that grows by each length written.
void ox_print_counter_strn(void *data, const char *str, size_t len);

// The sink handed to printers in the JSON print kind: an ordinary sink
// followed by the separators (zero-terminated) placed between items and
// between a key and its value. Only JSON output builds one, so a printer may
// read the separators exactly when its kind is PRINT_JSON.
struct ox_print_ext_t {
    ox_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// Format flags.
inline constexpr unsigned FMT_LEFT = 0x001;
inline constexpr unsigned FMT_SIGN_PLUS = 0x002;
inline constexpr unsigned FMT_SIGN_SPACE = 0x004;
inline constexpr unsigned FMT_PREFIX = 0x008;
inline constexpr unsigned FMT_ZERO_AFTER_SIGN = 0x010;
inline constexpr unsigned FMT_CENTER = 0x020;
inline constexpr unsigned FMT_PERCENT = 0x040;
inline constexpr unsigned FMT_OCTAL_LETTER = 0x080;
inline constexpr unsigned FMT_FORCE_POINT = 0x100;
inline constexpr unsigned FMT_SEPARATOR_SHIFT = 9;  // bits 9..16: "," or "_"
inline constexpr unsigned FMT_SEPARATOR_MASK = 0xFFu << FMT_SEPARATOR_SHIFT;

int ox_print_str(const ox_print_t *print, const char *str);
int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width);
int ox_printf(const ox_print_t *print, const char *fmt, ...);
int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args);
int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, ...);
int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t compressed_fmt, va_list args);
int ox_print_ox_int(const ox_print_t *print, ox_obj_t x, int base, int base_char, unsigned flags,
                    char fill, int width, int prec);
int ox_print_float(const ox_print_t *print, ox_float_t f, char fmt, unsigned flags, char fill,
                   int width, int prec);
