// aesio.AES over the cipher in lib/aes.
#include "shared-module/aesio/aes.h"

// Keeps an AES key schedule and chaining value in the object's ctx and applies them to a buffer in
// place, in the mode stored beside them. Construct stores the mode and then loads the key through
// rekey, which must have happened before encrypt or decrypt runs. In CBC and CTR the chaining
// value moves on in ctx, so one call continues where the last stopped.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                const uint8_t *iv) {
    // AES_init_ctx clears the whole context before expanding the new key.
    if (iv != nullptr) {
        AES_init_ctx_iv(&self->ctx, key, key_length, iv);
    } else {
        AES_init_ctx(&self->ctx, key, key_length);
    }
}

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_length,
                                    const uint8_t *iv, AES_MODE mode, uint32_t counter) {
    self->mode = mode;
    self->counter = counter;
    common_hal_aesio_aes_rekey(self, key, key_length, iv);
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode) { self->mode = mode; }

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length) {
    switch (self->mode) {
        case AES_MODE_ECB:
            // ECB handles a single 16-byte block, so length plays no part.
            AES_ECB_encrypt(&self->ctx, buffer);
            break;
        case AES_MODE_CBC:
            AES_CBC_encrypt_buffer(&self->ctx, buffer, length);
            break;
        case AES_MODE_CTR:
            AES_CTR_xcrypt_buffer(&self->ctx, buffer, length);
            break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buffer, size_t length) {
    switch (self->mode) {
        case AES_MODE_ECB:
            AES_ECB_decrypt(&self->ctx, buffer);
            break;
        case AES_MODE_CBC:
            AES_CBC_decrypt_buffer(&self->ctx, buffer, length);
            break;
        case AES_MODE_CTR:
            // CTR XORs the data with a key stream, so decrypting is the same call as encrypting.
            AES_CTR_xcrypt_buffer(&self->ctx, buffer, length);
            break;
    }
}

void common_hal_aesio_aes_wipe(aesio_aes_obj_t *self) { AES_wipe_ctx(&self->ctx); }
