// AES as the standard defines it, byte by byte: the S-box and its inverse
// are computed at compile time from the field inverse and the affine map,
// so no table is typed in by hand.
#include "lib/aes/aes.h"

#include <cstring>

namespace {

// Encrypts and decrypts 16-byte blocks in place with AES, alone or chained in CBC or CTR mode. The
// init functions expand the key into the context's round keys, which cipher and inv_cipher then
// walk in opposite orders, so a context must be initialised before use. CBC and CTR also read and
// advance Iv in the context, so consecutive calls continue one stream and a new message needs a
// fresh Iv. The field arithmetic here builds the S-boxes and also serves the column mixing and key
// expansion.
constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication, with XOR as the addition: a doubles for each bit of b. For 3 times
// 3, product becomes 3, a becomes 6, and 3 ^ 6 gives 5.
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

struct sboxes_t {
    uint8_t forward[256];
    uint8_t inverse[256];
};

constexpr sboxes_t make_sboxes() {
    sboxes_t s{};
    for (int x = 0; x < 256; x++) {
        // The multiplicative inverse (0 for 0): x^254.
        uint8_t inv = 1;
        // A non-zero x satisfies x^255 = 1, so 254 multiplications by x leave its inverse.
        for (int i = 0; i < 254; i++) {
            inv = gf_mul(inv, static_cast<uint8_t>(x));
        }
        if (x == 0) {
            inv = 0;
        }
        // For x = 1 the inverse is 1, the rotations XOR to 0x1F, and 0x1F ^ 0x63 gives 0x7C.
        uint8_t y = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        s.forward[x] = y;
        s.inverse[y] = static_cast<uint8_t>(x);
    }
    return s;
}

constexpr sboxes_t sboxes = make_sboxes();
static_assert(sboxes.forward[0x00] == 0x63 && sboxes.forward[0x53] == 0xED && sboxes.inverse[0x63] == 0x00);

using state_t = uint8_t[4][4];  // [column][row]: the block's byte order

void add_round_key(state_t &s, const uint8_t *round_key) {
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            s[c][r] ^= round_key[c * 4 + r];
        }
    }
}

void sub_bytes(state_t &s, const uint8_t *box) {
    for (auto &column : s) {
        for (uint8_t &b : column) {
            b = box[b];
        }
    }
}

// Row r moves left by r columns (right for the inverse).
void shift_rows(state_t &s, bool inverse) {
    for (int r = 1; r < 4; r++) {
        uint8_t row[4];
        for (int c = 0; c < 4; c++) {
            row[c] = s[c][r];
        }
        for (int c = 0; c < 4; c++) {
            // Reading from a copy of the row keeps moved bytes from being overwritten. In row 1,
            // column 3 takes column 0 going forward, and column 0 takes column 3 going back; the +
            // 4 keeps the remainder non-negative.
            int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            s[c][r] = row[from];
        }
    }
}

void mix_columns(state_t &s) {
    for (auto &col : s) {
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // XOR with all cancels a0 and leaves a1 ^ a2 ^ a3; the xtime term then makes this 2*a0 ^
        // 3*a1 ^ a2 ^ a3. The saved copies matter because col changes as the lines run.
        col[0] ^= all ^ xtime(a0 ^ a1);
        col[1] ^= all ^ xtime(a1 ^ a2);
        col[2] ^= all ^ xtime(a2 ^ a3);
        col[3] ^= all ^ xtime(a3 ^ a0);
    }
}

void inv_mix_columns(state_t &s) {
    for (auto &col : s) {
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = gf_mul(a0, 14) ^ gf_mul(a1, 11) ^ gf_mul(a2, 13) ^ gf_mul(a3, 9);
        col[1] = gf_mul(a0, 9) ^ gf_mul(a1, 14) ^ gf_mul(a2, 11) ^ gf_mul(a3, 13);
        col[2] = gf_mul(a0, 13) ^ gf_mul(a1, 9) ^ gf_mul(a2, 14) ^ gf_mul(a3, 11);
        col[3] = gf_mul(a0, 11) ^ gf_mul(a1, 13) ^ gf_mul(a2, 9) ^ gf_mul(a3, 14);
    }
}

void cipher(const AES_ctx *ctx, uint8_t *block) {
    state_t &s = *reinterpret_cast<state_t *>(block);
    add_round_key(s, ctx->RoundKey);
    for (int round = 1; round <= ctx->Nr; round++) {
        sub_bytes(s, sboxes.forward);
        shift_rows(s, false);
        // The last round skips the mixing, and inv_cipher relies on that by skipping its own for
        // round 0.
        if (round != ctx->Nr) {
            mix_columns(s);
        }
        add_round_key(s, ctx->RoundKey + round * 16);
    }
}

void inv_cipher(const AES_ctx *ctx, uint8_t *block) {
    state_t &s = *reinterpret_cast<state_t *>(block);
    add_round_key(s, ctx->RoundKey + ctx->Nr * 16);
    for (int round = ctx->Nr - 1; round >= 0; round--) {
        shift_rows(s, true);
        sub_bytes(s, sboxes.inverse);
        // The key comes off before the columns are unmixed, the reverse of cipher, so both
        // directions share one key schedule.
        add_round_key(s, ctx->RoundKey + round * 16);
        if (round != 0) {
            inv_mix_columns(s);
        }
    }
}

// Each new word is the word nk places back XORed with the previous one, transformed at some
// positions. A 16-byte key gives 44 words, enough for 11 round keys.
void expand_key(AES_ctx *ctx, const uint8_t *key) {
    const unsigned nk = ctx->Nk;
    const unsigned words = 4 * (ctx->Nr + 1u);
    memcpy(ctx->RoundKey, key, nk * 4);
    uint8_t rcon = 1;
    for (unsigned i = nk; i < words; i++) {
        uint8_t t[4];
        memcpy(t, ctx->RoundKey + (i - 1) * 4, 4);
        if (i % nk == 0) {
            // t[0] is overwritten before t[3] needs its old value.
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(sboxes.forward[t[1]] ^ rcon);
            t[1] = sboxes.forward[t[2]];
            t[2] = sboxes.forward[t[3]];
            t[3] = sboxes.forward[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Only 32-byte keys (nk = 8) get here, first at word 12.
            for (uint8_t &b : t) {
                b = sboxes.forward[b];
            }
        }
        for (unsigned k = 0; k < 4; k++) {
            ctx->RoundKey[i * 4 + k] = ctx->RoundKey[(i - nk) * 4 + k] ^ t[k];
        }
    }
}

void xor_block(uint8_t *dest, const uint8_t *with) {
    for (size_t i = 0; i < AES_BLOCKLEN; i++) {
        dest[i] ^= with[i];
    }
}

// Adds one to the counter block, a 128-bit big-endian number.
void increment_counter(uint8_t *counter) {
    for (int i = AES_BLOCKLEN - 1; i >= 0; i--) {
        // A byte that wraps to 0 carries into the one before it; a counter of all 0xFF wraps to
        // zero.
        if (++counter[i] != 0) {
            return;
        }
    }
}

}  // namespace

void AES_wipe_ctx(AES_ctx *ctx) {
    // A volatile pointer, so the compiler cannot drop the stores as dead.
    volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(ctx);
    for (size_t i = 0; i < sizeof *ctx; i++) {
        p[i] = 0;
    }
}

// key_length is in bytes: 16, 24 or 32 give 10, 12 or 14 rounds.
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key, uint32_t key_length) {
    AES_wipe_ctx(ctx);
    ctx->KeyLength = key_length;
    ctx->Nk = static_cast<uint8_t>(key_length / 4);
    ctx->Nr = static_cast<uint8_t>(ctx->Nk + 6);
    expand_key(ctx, key);
}

void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, uint32_t key_length, const uint8_t *iv) {
    AES_init_ctx(ctx, key, key_length);
    // Must follow AES_init_ctx, whose wipe clears Iv as well.
    memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *block) { cipher(ctx, block); }

void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *block) { inv_cipher(ctx, block); }

// Only whole blocks are processed: with length 20, the last 4 bytes stay as they were.
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buffer, size_t length) {
    for (size_t at = 0; at + AES_BLOCKLEN <= length; at += AES_BLOCKLEN) {
        uint8_t *block = buffer + at;
        xor_block(block, ctx->Iv);
        cipher(ctx, block);
        memcpy(ctx->Iv, block, AES_BLOCKLEN);
    }
}

void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buffer, size_t length) {
    for (size_t at = 0; at + AES_BLOCKLEN <= length; at += AES_BLOCKLEN) {
        uint8_t *block = buffer + at;
        uint8_t kept[AES_BLOCKLEN];
        // The next block is XORed with this ciphertext, which inv_cipher is about to overwrite.
        memcpy(kept, block, AES_BLOCKLEN);
        inv_cipher(ctx, block);
        xor_block(block, ctx->Iv);
        memcpy(ctx->Iv, kept, AES_BLOCKLEN);
    }
}

// The same call encrypts and decrypts, given the same starting Iv. Unused keystream is dropped on
// return: 20 bytes advance the counter by two, so a stream split over calls needs multiples of 16
// in all but the last.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buffer, size_t length) {
    uint8_t keystream[AES_BLOCKLEN];
    size_t used = AES_BLOCKLEN;
    for (size_t i = 0; i < length; i++) {
        if (used == AES_BLOCKLEN) {
            memcpy(keystream, ctx->Iv, AES_BLOCKLEN);
            cipher(ctx, keystream);
            increment_counter(ctx->Iv);
            used = 0;
        }
        buffer[i] ^= keystream[used++];
    }
}
