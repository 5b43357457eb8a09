// Random bytes.
// Invariant: sys_csrand_get is cryptographically secure (the system's getrandom).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fills `dst` with `len` random bytes; 0, or -EIO when the entropy source failed.
[[nodiscard]] int sys_csrand_get(void *dst, size_t len);
uint32_t sys_rand32_get(void);
void sys_rand_get(void *dst, size_t len);

#ifdef __cplusplus
}
#endif
