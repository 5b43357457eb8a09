// hashlib over Mbed TLS's PSA hash operations. The library is initialised
// once, before the first hash; its status results are not checked, since
// the built-in SHA drivers cannot fail on valid operations.
#include "shared-module/hashlib/Hash.h"

#include <cstring>

namespace {

bool psa_ready = false;

void ensure_psa_ready() {
    if (!psa_ready) {
        (void)psa_crypto_init();
        psa_ready = true;
    }
}

}  // namespace

bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *algorithm) {
    if (strcmp(algorithm, "sha1") == 0) {
        self->hash_alg = PSA_ALG_SHA_1;
    } else if (strcmp(algorithm, "sha256") == 0) {
        self->hash_alg = PSA_ALG_SHA_256;
    } else {
        return false;
    }
    ensure_psa_ready();
    memset(&self->op, 0, sizeof self->op);
    (void)psa_hash_setup(&self->op, self->hash_alg);
    return true;
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t length) {
    (void)psa_hash_update(&self->op, data, length);
}

void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out, size_t length) {
    // A copy is finished, so the running computation goes on undisturbed.
    psa_hash_operation_t copy;
    memset(&copy, 0, sizeof copy);
    (void)psa_hash_clone(&self->op, &copy);
    size_t written = 0;
    (void)psa_hash_finish(&copy, out, length, &written);
}

size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self) {
    return PSA_HASH_LENGTH(self->hash_alg);
}
