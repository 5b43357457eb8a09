// SHA-1 (FIPS 180-4, section 6.1) and SHA-256 (section 6.2) behind the PSA
// hash calls of include/psa/crypto.h.
#include <psa/crypto.h>
#include <string.h>

namespace {

// Starting states that psa_hash_setup copies into the operation. SHA-1 uses five words of the
// state, SHA-256 eight.
constexpr uint32_t SHA1_INIT[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
constexpr uint32_t SHA256_INIT[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                     0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
constexpr uint32_t SHA256_K[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u,
    0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u, 0xC19BF174u,
    0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu,
    0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u, 0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u,
    0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu, 0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
    0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u,
    0x19A4C116u, 0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u};

// `n` must lie in 1 to 31: 0 would shift a 32-bit value by 32, which is undefined. The callers
// pass constants within that range.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Built byte by byte, so `p` needs no alignment and the host's byte order does not matter: 61 62
// 63 80 gives 0x61626380.
inline uint32_t load_be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void sha1_block(uint32_t *h, const uint8_t *block) {
    uint32_t w[80];
    for (int t = 0; t < 16; t++) {
        w[t] = load_be32(block + 4 * t);
    }
    // Stretches the 16 message words to 80, one for each round; the furthest look back is 16
    // words, so the first 16 must be loaded before this loop.
    for (int t = 16; t < 80; t++) {
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; t++) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Unsigned sums wrap modulo 2^32, as the algorithm requires.
        const uint32_t next = rotl(a, 5) + f + e + k + w[t];
        // Shifted from the last variable to the first so that each old value is read before it is
        // overwritten; `next` was computed first because it needs the old `a` and `e`.
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = next;
    }
    // The block's result is added to the incoming state, which chains the blocks together.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

void sha256_block(uint32_t *h, const uint8_t *block) {
    uint32_t w[64];
    for (int t = 0; t < 16; t++) {
        w[t] = load_be32(block + 4 * t);
    }
    for (int t = 16; t < 64; t++) {
        // The last term here and in s1 is a plain shift, not a rotation.
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // v[0] to v[7] are the standard's working variables a to h; `h` itself stays untouched until
    // the final addition.
    uint32_t v[8];
    memcpy(v, h, sizeof v);
    for (int t = 0; t < 64; t++) {
        const uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
        const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const uint32_t t1 = v[7] + s1 + ch + SHA256_K[t] + w[t];
        const uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
        const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        // Moves every variable one place down, overlapping, hence memmove. The old v[7] is already
        // in t1, and v[4] now holds the old v[3], so adding t1 gives the new e.
        memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + s0 + maj;
    }
    for (int i = 0; i < 8; i++) {
        h[i] += v[i];
    }
}

// Anything but SHA-1 is taken as SHA-256, which holds because psa_hash_setup admits only these
// two.
void compress(psa_hash_operation_t *op, const uint8_t *block) {
    if (op->alg == PSA_ALG_SHA_1) {
        sha1_block(op->state, block);
    } else {
        sha256_block(op->state, block);
    }
}

bool supported(psa_algorithm_t alg) { return alg == PSA_ALG_SHA_1 || alg == PSA_ALG_SHA_256; }

}  // namespace

extern "C" {

psa_status_t psa_crypto_init(void) { return PSA_SUCCESS; }

psa_status_t psa_hash_setup(psa_hash_operation_t *operation, psa_algorithm_t alg) {
    // An `alg` of 0 marks an idle operation, so the caller must zero-initialise it before the
    // first setup.
    if (operation->alg != 0) {
        return PSA_ERROR_BAD_STATE;
    }
    if (!supported(alg)) {
        return PSA_ERROR_NOT_SUPPORTED;
    }
    memset(operation, 0, sizeof *operation);
    operation->alg = alg;
    if (alg == PSA_ALG_SHA_1) {
        memcpy(operation->state, SHA1_INIT, sizeof SHA1_INIT);
    } else {
        memcpy(operation->state, SHA256_INIT, sizeof SHA256_INIT);
    }
    return PSA_SUCCESS;
}

// Gathers input in `block` and compresses whenever 64 bytes are there. With 60 bytes waiting and
// 10 arriving, 4 complete the block and the other 6 start the next one.
psa_status_t psa_hash_update(psa_hash_operation_t *operation, const uint8_t *input, size_t input_length) {
    if (operation->alg == 0) {
        return PSA_ERROR_BAD_STATE;
    }
    // The fill level comes from the total length, so it must be read before the length grows.
    size_t used = size_t(operation->length % 64);
    operation->length += input_length;
    while (input_length > 0) {
        const size_t n = input_length < 64 - used ? input_length : 64 - used;
        memcpy(operation->block + used, input, n);
        input += n;
        input_length -= n;
        used += n;
        if (used == 64) {
            compress(operation, operation->block);
            used = 0;
        }
    }
    return PSA_SUCCESS;
}

psa_status_t psa_hash_finish(psa_hash_operation_t *operation, uint8_t *hash, size_t hash_size,
                             size_t *hash_length) {
    if (operation->alg == 0) {
        return PSA_ERROR_BAD_STATE;
    }
    const size_t digest = PSA_HASH_LENGTH(operation->alg);
    // Checked before the state changes, so the caller can retry with a larger buffer.
    if (hash_size < digest) {
        return PSA_ERROR_BUFFER_TOO_SMALL;
    }
    // Padding: 0x80, zeros up to 56 mod 64, then the length in bits, big-endian.
    const uint64_t bits = operation->length * 8;
    size_t used = size_t(operation->length % 64);
    // Always fits: update compresses full blocks at once, so `used` is at most 63 here.
    operation->block[used++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte tail plus 0x80 makes 56 and still fits; a
    // 56-byte tail makes 57, so this block is zero-filled and the length goes into another.
    if (used > 56) {
        memset(operation->block + used, 0, 64 - used);
        compress(operation, operation->block);
        used = 0;
    }
    memset(operation->block + used, 0, 56 - used);
    for (int i = 0; i < 8; i++) {
        // For the message "abc" bits is 24, so the first seven bytes are 0 and the last is 0x18.
        operation->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    }
    compress(operation, operation->block);
    for (size_t i = 0; i < digest; i++) {
        // Each state word is written highest byte first; i = 5 takes word 1 shifted right by 16.
        hash[i] = uint8_t(operation->state[i / 4] >> (24 - 8 * (i % 4)));
    }
    *hash_length = digest;
    // Wipes the state and returns the operation to idle, ready for another setup.
    memset(operation, 0, sizeof *operation);
    return PSA_SUCCESS;
}

// Copies the state, the partial block and the length, so both operations can go on separately from
// the same prefix. The target must be idle.
psa_status_t psa_hash_clone(const psa_hash_operation_t *source, psa_hash_operation_t *target) {
    if (source->alg == 0 || target->alg != 0) {
        return PSA_ERROR_BAD_STATE;
    }
    *target = *source;
    return PSA_SUCCESS;
}

// Valid in any state, including idle, and leaves the operation ready for setup.
psa_status_t psa_hash_abort(psa_hash_operation_t *operation) {
    memset(operation, 0, sizeof *operation);
    return PSA_SUCCESS;
}

}  // extern "C"
