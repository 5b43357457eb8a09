// The usb_cdc module: the USB serial channels for Python (Serial, console,
// data, enable, disable); ox_module_usb_cdc is declared with the other
// built-in modules in py/builtin.h.
#pragma once

#include "py/builtin.h"
