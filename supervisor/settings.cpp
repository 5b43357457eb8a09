// The settings file in a build without a drive: there is no file to open.
#include "supervisor/settings.h"

settings_err_t settings_get_int(const char *, int32_t *) { return SETTINGS_ERR_OPEN; }
