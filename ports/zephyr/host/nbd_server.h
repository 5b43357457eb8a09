// The USB host's view of the board's mass-storage disk, served over the NBD
// protocol (fixed newstyle handshake, simple replies) on a Unix socket.
//
// Invariant: one host at a time holds the drive, and only its thread calls
// the disk's operations (it plays the board's mass-storage thread); a host
// that asks for the drive meanwhile is told it is in use (after at most a
// second, the time a leaving host has to let go), never kept waiting.
// Connections are closed on exec, so a warm reset unplugs every host.
// A disk that reports write protection is exported read-only and refuses
// writes with EPERM; a disk with no medium is not exported. A host that
// disconnects after writing without a flush gets the flush on its way out,
// as a drive that is ejected does.
#pragma once

#include <cstdint>

// The NBD error number a host is told for a disk-layer result (0 or a
// negative error number).
uint32_t z_host_nbd_error(int result);

// Listens on `socket_path` and serves the registered disk `disk_name` from
// a new thread. 0, or a negative error number.
int z_host_nbd_serve(const char *socket_path, const char *disk_name);
