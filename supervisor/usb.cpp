// The USB workflow hooks, reduced to what this build does.
//
// There is no USB device stack here yet: the platform brings up its CDC-ACM
// console channel by itself and no configuration can be changed from Python,
// so bring-up, defaults and per-instance set-up have nothing to do, and the
// console channel is always enabled.
#include "supervisor/usb.h"

void usb_init() {}

void usb_set_defaults() {}

void usb_setup_with_vm() {}

bool usb_cdc_console_enabled() { return true; }
