// getpass: a line read from the console without echo.
#pragma once

#include "py/obj.h"
#include "py/print.h"

// Writes prompt (plain text) to print, or to the console when print is
// null, then reads keys until Enter and returns the line as a str.
// Ctrl-C raises KeyboardInterrupt; Ctrl-D on an empty line raises EOFError.
ox_obj_t common_hal_getpass_getpass(const char *prompt, const ox_print_t *print);
