// The PSA cryptography calls hashlib makes (SHA-1 and SHA-256 hashing), on
// the emulated Cortex-M4, where no Mbed TLS build for the CPU is at hand: a
// stand-in with the same names and results, implemented in psa_hash.cpp.
//
// Invariant: an operation is a plain record (it may live in the collected
// heap and be copied by psa_hash_clone); a zeroed record is inactive, and
// psa_hash_setup makes it active for one algorithm.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int32_t psa_status_t;
typedef uint32_t psa_algorithm_t;

#define PSA_SUCCESS ((psa_status_t)0)
#define PSA_ERROR_NOT_SUPPORTED ((psa_status_t)-134)
#define PSA_ERROR_INVALID_ARGUMENT ((psa_status_t)-135)
#define PSA_ERROR_BAD_STATE ((psa_status_t)-137)
#define PSA_ERROR_BUFFER_TOO_SMALL ((psa_status_t)-138)

#define PSA_ALG_SHA_1 ((psa_algorithm_t)0x02000005)
#define PSA_ALG_SHA_256 ((psa_algorithm_t)0x02000009)

#define PSA_HASH_LENGTH(alg) ((alg) == PSA_ALG_SHA_1 ? 20u : (alg) == PSA_ALG_SHA_256 ? 32u : 0u)
#define PSA_HASH_MAX_SIZE 32u

struct psa_hash_operation_s {
    psa_algorithm_t alg;  // 0 while inactive
    uint32_t state[8];
    uint64_t length;      // bytes hashed so far
    uint8_t block[64];    // the part of the current block received
};
typedef struct psa_hash_operation_s psa_hash_operation_t;

#ifdef __cplusplus
extern "C" {
#endif

psa_status_t psa_crypto_init(void);
psa_status_t psa_hash_setup(psa_hash_operation_t *operation, psa_algorithm_t alg);
psa_status_t psa_hash_update(psa_hash_operation_t *operation, const uint8_t *input, size_t input_length);
// Writes the digest and makes the operation inactive.
psa_status_t psa_hash_finish(psa_hash_operation_t *operation, uint8_t *hash, size_t hash_size,
                             size_t *hash_length);
// `target` must be inactive; it becomes a copy of `source`.
psa_status_t psa_hash_clone(const psa_hash_operation_t *source, psa_hash_operation_t *target);
psa_status_t psa_hash_abort(psa_hash_operation_t *operation);

#ifdef __cplusplus
}
#endif
