// Semihosting: calls from the emulated board to QEMU on the PC, used by script
// mode (the program file and its arguments) and by tests (the exit status).
//
// Invariant: only valid when QEMU runs with `-semihosting-config enable=on`;
// without it the first call faults. Paths are the PC's, relative to QEMU's
// working directory.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace mps2 {

// The command line QEMU was given (`-append`), after the image's name, into
// `buf` (zero-terminated). Answers its length, or -1 when there is none.
int semihost_command_line(char *buf, size_t size);
// Opens a file of the PC for reading; answers a handle, or -1.
int semihost_open_read(const char *path);
// The file's length in bytes, or -1.
long semihost_file_length(int handle);
// Reads up to `len` bytes; answers the count read, or -1.
long semihost_read(int handle, void *buf, size_t len);
void semihost_close(int handle);
// Ends QEMU with `status` as its exit status.
[[noreturn]] void semihost_exit(int status);

}  // namespace mps2
