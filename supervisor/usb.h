// The USB workflow as the supervisor drives it.
//
// Invariant: this build has no USB device stack of its own: the console
// channel is the platform's CDC-ACM serial device, always enabled, and there is
// no USB drive, so nothing here builds descriptors or reports a host write.
#pragma once

// Start-up of the host-facing USB functions, after the boot phase.
void usb_init();
// Restores the USB configuration a boot file may change (before it runs).
void usb_set_defaults();
// Per-instance USB set-up before a program or the prompt runs.
void usb_setup_with_vm();
// Whether the console channel is part of the USB configuration.
bool usb_cdc_console_enabled();
