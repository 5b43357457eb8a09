// The USB host's view of the board's mass-storage disk, served over the NBD
// protocol (fixed newstyle handshake, simple replies) on a Unix socket.
//
// Invariant: one host at a time; every request reaches the disk's
// operations on the server's own thread (the board's mass-storage thread).
// A disk that reports write protection is exported read-only and refuses
// writes with EPERM; a disk with no medium is not exported. A host that
// disconnects after writing without a flush gets the flush on its way out,
// as a drive that is ejected does.
#pragma once

// Listens on `socket_path` and serves the registered disk `disk_name` from
// a new thread. 0, or a negative error number.
int z_host_nbd_serve(const char *socket_path, const char *disk_name);
