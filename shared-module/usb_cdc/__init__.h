// The USB serial channels chosen for the next bring-up, and the two serial
// objects published at bring-up.
//
// Invariant: usb_cdc.console and usb_cdc.data are chosen once per power-up,
// by usb_cdc_init_channels at USB bring-up (after boot.py), from the flags
// usb_cdc_console_is_enabled and usb_cdc_data_is_enabled (supervisor/usb.h).
// Changing the flags later only changes the next power-up. Until bring-up
// both are None.
#pragma once

#include "ports/zephyr/common-hal/usb_cdc/Serial.h"

// Builds and publishes the enabled channels' serial objects; a channel whose
// 128-byte receive buffer cannot be had from the port heap, or whose device
// is not ready, is published as None. Runs once; later calls do nothing.
void usb_cdc_init_channels();

// Whether the console channel is part of the USB configuration: as chosen
// at bring-up once it has happened, the current flag before.
bool usb_cdc_console_active();

// The published objects, or null.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console();
usb_cdc_serial_obj_t *usb_cdc_serial_get_data();

// The flags for the next bring-up.
void common_hal_usb_cdc_enable(bool console, bool data);
void common_hal_usb_cdc_disable();
