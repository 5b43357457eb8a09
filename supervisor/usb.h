// The USB functions as the supervisor drives them: bring-up after the boot
// phase, the serial channels' configuration, and the drive's disk callbacks.
//
// Invariant: USB is brought up once per power-up, after boot.py; the channel
// flags are reset to their defaults only before boot.py, so a boot file's
// usb_cdc.enable() takes effect at that bring-up. A bring-up failure is
// logged and leaves USB unavailable; the firmware keeps running.
#pragma once

// Start-up of the host-facing USB functions, after the boot phase.
void usb_init();
// Restores the USB configuration a boot file may change (before it runs).
void usb_set_defaults();
// Per-instance USB set-up before a program or the prompt runs.
void usb_setup_with_vm();
// Whether a host is attached and configured: never known on this board.
bool usb_connected();
void usb_disconnect();

// Python's side of the drive's host writes: usb_drive_hold_writes() returns
// once no host write is in progress and keeps the next one waiting until
// usb_drive_release_writes(). Every host write checks the protection flags
// under that hold, so flags changed while holding apply to every host
// write that follows, whenever its session began. Main thread only; keep
// the hold short and raise nothing while holding it.
void usb_drive_hold_writes();
void usb_drive_release_writes();

// The serial channels chosen for the next bring-up.
extern bool usb_cdc_console_is_enabled;
extern bool usb_cdc_data_is_enabled;
// Console on, data off.
void usb_cdc_set_defaults();
// Whether the console channel is part of the USB configuration.
bool usb_cdc_console_enabled();
