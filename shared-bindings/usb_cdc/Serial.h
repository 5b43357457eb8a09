// usb_cdc.Serial: the Python face of a USB serial channel (read, write and
// their pyserial-style properties); objects exist only as the module's
// console and data.
#pragma once

#include "ports/zephyr/common-hal/usb_cdc/Serial.h"
