// Where the image's static data ends in RAM, from the linker script (link.ld).
//
// Invariant: RAM starts with the interpreter thread's stack, then the image's
// .data and .bss, padded to the board's 73,768 bytes of static data; `_end` is
// the first byte after it and the outer heap takes everything from there to
// the end of the 256 KiB (188,376 bytes).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

extern char _image_ram_start[];
extern char _image_ram_end[];
extern char _end[];

#ifdef __cplusplus
}
#endif
