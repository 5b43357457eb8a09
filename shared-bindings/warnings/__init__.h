// warnings: warn(message, category=Warning) and simplefilter(action), over
// the one process-wide filter kept in the thread state.
#pragma once

#include "py/obj.h"

// Prints "<category>: <message>\n" on the console, raises category with the
// message, or does nothing, as the filter says.
void common_hal_warnings_warn(const char *message, const ox_obj_type_t *category);
// "error", "ignore" or "always"; ValueError for any other text.
void common_hal_warnings_simplefilter(const char *action);
