// Semihosting calls (ARM's "angel" interface): the operation number in r0, a
// pointer to its argument block in r1, `bkpt 0xAB`, the answer in r0.
#include <mps2/semihosting.h>

#include <string.h>

namespace {

enum : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_READ = 0x06,
    SYS_FLEN = 0x0C,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT_EXTENDED = 0x20,
};
constexpr uint32_t ADP_STOPPED_APPLICATION_EXIT = 0x20026;
constexpr uint32_t OPEN_MODE_READ_BINARY = 1;

// r0 carries the operation in and the answer out, hence "+r". The memory clobber makes the
// compiler store the argument block first and reread buffers the host filled.
int32_t call(uint32_t op, const void *args) {
    register uint32_t r0 __asm__("r0") = op;
    register const void *r1 __asm__("r1") = args;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return int32_t(r0);
}

}  // namespace

namespace mps2 {

// Leaves only the arguments in `buf` and returns their length, or -1 if there are none. "image  a
// b" becomes "a b" and returns 3.
int semihost_command_line(char *buf, size_t size) {
    uint32_t args[2] = {uint32_t(uintptr_t(buf)), uint32_t(size)};
    if (size == 0 || call(SYS_GET_CMDLINE, args) != 0) {
        return -1;
    }
    // The first word is the image's own name.
    const char *rest = strchr(buf, ' ');
    if (rest == nullptr) {
        return -1;
    }
    while (*rest == ' ') {
        rest++;
    }
    const size_t len = strlen(rest);
    // The ranges overlap, hence memmove; len + 1 takes the terminator along.
    memmove(buf, rest, len + 1);
    return len == 0 ? -1 : int(len);
}

int semihost_open_read(const char *path) {
    uint32_t args[3] = {uint32_t(uintptr_t(path)), OPEN_MODE_READ_BINARY, uint32_t(strlen(path))};
    return call(SYS_OPEN, args);
}

long semihost_file_length(int handle) {
    uint32_t args[1] = {uint32_t(handle)};
    return call(SYS_FLEN, args);
}

long semihost_read(int handle, void *buf, size_t len) {
    uint32_t args[3] = {uint32_t(handle), uint32_t(uintptr_t(buf)), uint32_t(len)};
    // The host answers how many bytes it did not read: 30 left of 100 gives 70, and all 100 left,
    // at end of file, gives 0.
    const int32_t not_read = call(SYS_READ, args);
    return not_read < 0 ? -1 : long(len) - not_read;
}

void semihost_close(int handle) {
    uint32_t args[1] = {uint32_t(handle)};
    (void)call(SYS_CLOSE, args);
}

void semihost_exit(int status) {
    uint32_t args[2] = {ADP_STOPPED_APPLICATION_EXIT, uint32_t(status)};
    // Keeps the function from returning should the host resume the program.
    for (;;) {
        (void)call(SYS_EXIT_EXTENDED, args);
    }
}

}  // namespace mps2
