// nvm.ByteArray: a byte-addressable view of the chip's "nvm" flash
// partition, which survives resets and power loss.
//
// Invariant: there is exactly one instance, common_hal_mcu_nvm_obj
// (microcontroller.nvm); it holds only its type word. The partition is opened
// on first use and stays open until reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct nvm_bytearray_obj_t {
    ox_obj_base_t base;
};

extern "C" const ox_obj_type_t nvm_bytearray_type;
extern const nvm_bytearray_obj_t common_hal_mcu_nvm_obj;

// The partition's size; 0 when it cannot be opened.
uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self);
// Copies `len` bytes from `start` into `out` (start + len within the length).
void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start, uint32_t len,
                                        uint8_t *out);
// Writes `len` bytes at `start`, rewriting every page it touches (read, erase,
// write). False when any flash operation failed; pages done before the
// failure keep their new bytes. Allocates one page in the collected heap.
[[nodiscard]] bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start,
                                                      const uint8_t *data, uint32_t len);
