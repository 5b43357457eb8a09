// Values from the settings file "/settings.toml" on the drive.
//
// Invariant: lookups never raise; they answer a result code and leave the
// output alone unless the result is SETTINGS_OK. Without a drive every lookup
// is SETTINGS_ERR_OPEN, so callers use their defaults.
#pragma once

#include <cstdint>

enum settings_err_t : uint8_t {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,
    SETTINGS_ERR_UNICODE = 2,
    SETTINGS_ERR_LENGTH = 3,
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
};

[[nodiscard]] settings_err_t settings_get_int(const char *key, int32_t *value);
