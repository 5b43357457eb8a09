// aesio.AES: the object record and the operations behind its methods.
//
// Invariant: the bindings have checked the key length (16, 24 or 32), the
// IV length (16, or no IV), the mode (one of AES_MODE) and the buffer
// lengths for the mode before any of these is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/aes/aes.h"
#include "py/obj.h"

enum AES_MODE : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aesio_aes_obj_t {
    ox_obj_base_t base;
    AES_ctx ctx;
    AES_MODE mode;
    uint32_t counter;
};

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                    const uint8_t *iv, AES_MODE mode, uint32_t counter);
// A new key (and IV, or a zero chaining value without one); the old key
// schedule is wiped first. The mode is kept.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode);
// Transform buffer in place by the object's mode.
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length);
// Overwrites the key schedule and chaining value (at finalisation).
void common_hal_aesio_aes_wipe(aesio_aes_obj_t *self);
