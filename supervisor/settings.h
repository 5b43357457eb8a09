// Values from the settings file "/settings.toml" on the drive: key = value
// lines before the first table header, in a strict subset of TOML.
//
// Invariant: lookups never raise (except the two Python-facing helpers at the
// end, which say so); they answer a result code and set their results (the
// value, `quoted`) only on SETTINGS_OK; a caller's text buffer may hold part
// of a value after a failure. Nothing is cached: every lookup opens the
// file, scans it from the top and closes it. Until a source is set (a build
// or a start without a drive) every lookup is SETTINGS_ERR_OPEN, so callers
// use their defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no drive, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,    // a \u or \U escape names a code point of 0x110000 or more
    SETTINGS_ERR_LENGTH = 3,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,  // malformed, or the wrong kind for the request
};

// Where lookups read the file. open() opens "/settings.toml" for reading and
// answers false when there is no drive or no such file; read_byte() answers
// the next byte, or 0 at the end of the file or after a read error; close()
// ends the read. The file system sets the source once the drive is mounted.
struct settings_source_t {
    bool (*open)(void *context);
    uint8_t (*read_byte)(void *context);
    void (*close)(void *context);
    void *context;
};
// Null: no drive.
void settings_set_source(const settings_source_t *source);

// The key's value text appended to `vstr`; *quoted tells whether it was a
// quoted string. A fixed buffer takes what fits and only counts the rest, so
// its length shows the overflow. Prints nothing.
[[nodiscard]] settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
// The value's text into buffer[0..size), zero-terminated; SETTINGS_ERR_LENGTH
// when the text and its zero need more than `size` bytes. Prints nothing.
[[nodiscard]] settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted);
// A quoted string; an unquoted value is SETTINGS_ERR_BAD_VALUE. Prints the
// error report for a malformed, overlong or wrong-kind value.
[[nodiscard]] settings_err_t settings_get_str(const char *key, char *buffer, size_t size);
// A signed 32-bit integer (decimal, 0x hexadecimal or 0-prefixed octal, at
// most 15 characters; clamped to the 32-bit range); a quoted value is
// SETTINGS_ERR_BAD_VALUE. Prints the error report as settings_get_str does.
[[nodiscard]] settings_err_t settings_get_int(const char *key, int32_t *value);
// The value's text, quoted or not, with no type check and no report.
[[nodiscard]] settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// The value as an object: a quoted value is a str; otherwise True/False, an
// int or a float, tried in that order; anything else SETTINGS_ERR_BAD_VALUE.
// Allocates in the collected heap (raises only MemoryError); prints nothing.
[[nodiscard]] settings_err_t settings_get_obj(const char *key, ox_obj_t *value);

// For the Python modules. os.getenv(key, default): the value's text as a str,
// or `default_value` after any error (never raises for the file's content).
ox_obj_t settings_getenv(const char *key, ox_obj_t default_value);
// supervisor.get_setting(key, default): the typed value; `default_value` when
// the file or the key is missing; raises ValueError "Invalid value" for a
// malformed value.
ox_obj_t settings_get_setting(const char *key, ox_obj_t default_value);
