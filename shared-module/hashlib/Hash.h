// hashlib.Hash: a SHA-1 or SHA-256 computation through the PSA cryptography
// interface.
//
// Invariant: op was set up by common_hal_hashlib_new before any update or
// digest; the object's own operation is never finished, so data may follow
// a digest.
#pragma once

#include <cstddef>
#include <cstdint>

#include <psa/crypto.h>

#include "py/obj.h"

struct hashlib_hash_obj_t {
    ox_obj_base_t base;
    psa_algorithm_t hash_alg;
    psa_hash_operation_t op;
};

// Starts a hash of the algorithm named ("sha1" or "sha256", exactly);
// answers false for any other name.
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *algorithm);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t length);
// The digest of everything so far into out (length bytes, the digest size).
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out, size_t length);
size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self);
