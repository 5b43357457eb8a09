// The AES block cipher (128-, 192- and 256-bit keys) and its ECB, CBC and CTR
// modes, working in place on the caller's buffer.
//
// Invariant: an AES_ctx is set up by AES_init_ctx or AES_init_ctx_iv before
// any other call; key_length is 16, 24 or 32, and CBC lengths are multiples
// of 16 (the callers check both). Iv is the chaining value (CBC) or counter
// block (CTR) and carries over from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t AES_BLOCKLEN = 16;
inline constexpr size_t AES_KEYEXPSIZE = 240;

struct AES_ctx {
    uint8_t RoundKey[AES_KEYEXPSIZE];
    uint8_t Iv[AES_BLOCKLEN];
    uint32_t KeyLength;
    uint8_t Nr;
    uint8_t Nk;
};

// Clears the whole context, expands the key and starts Iv at zero.
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, uint32_t key_length);
// The same, then Iv is a copy of the 16 bytes at iv.
void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, uint32_t key_length, const uint8_t *iv);
// Overwrites the key schedule and chaining value with zeros.
void AES_wipe_ctx(AES_ctx *ctx);

void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *block);
void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *block);
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buffer, size_t length);
void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buffer, size_t length);
// Each call starts a fresh keystream block; what is left of the last one is
// discarded.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buffer, size_t length);
