// Where the image's static data ends in RAM.
//
// Invariant: `_image_ram_start` is the start of RAM and `_end` / `_image_ram_end` the
// first byte after the board's static data (RAM base + 73,768 bytes); the outer
// heap may use everything from there to the end of RAM. Each name is an array
// lvalue, as the linker's symbols are: `(uintptr_t)_end` and `(uintptr_t)&_end`
// give the same address. Valid once RAM is mapped (before the firmware starts).
#pragma once

#include <zephyr/autoconf.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef char z_host_linker_symbol_t[1];
z_host_linker_symbol_t *z_host_image_ram_start(void);
z_host_linker_symbol_t *z_host_image_ram_end(void);

#ifdef __cplusplus
}
#endif

#define _image_ram_start (*z_host_image_ram_start())
#define _image_ram_end (*z_host_image_ram_end())
#define _end (*z_host_image_ram_end())
