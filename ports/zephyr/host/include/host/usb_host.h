// The USB host of the simulated board: where the mass-storage class's disk
// is served to host programs.
//
// Invariant: the drive is served over the NBD protocol on a Unix stream
// socket once the device is enabled with a mass-storage class registered;
// without a socket path it is not served at all (no host is attached).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Where the drive is served (tavrix-sim --drive SOCKET); call before start-up.
void z_host_usb_set_drive_socket(const char *path);

#ifdef __cplusplus
}
#endif
