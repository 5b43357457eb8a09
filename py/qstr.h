// Interned strings.
//
// Invariant: an id names one byte string for the life of an interpreter
// instance; two interned strings are equal exactly when their ids are equal.
// Ids 0 .. OX_QSTR_LAST_STATIC are the fixed static pool (precompiled files
// name them by number), then the sorted main pool, then heap pools that
// qstr_reset discards at the end of every run.
#pragma once

#include <cstddef>
#include <cstdint>

typedef size_t qstr;
typedef uint8_t qstr_len_t;
typedef uint8_t qstr_hash_t;

// The generated enumeration OX_QSTR_<name> (see tools/gen_qstrs.py).
#include "genhdr/qstrdefs.generated.h"

inline constexpr qstr OX_QSTR_NULL = 0;

struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;
    const char *qstrs[];
};

extern const qstr_pool_t ox_qstr_const_pool_static;
extern const qstr_pool_t ox_qstr_const_pool;

void qstr_init();
void qstr_reset();
qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len);
qstr qstr_find_strn(const char *str, size_t len);
qstr qstr_from_strn(const char *str, size_t len);
qstr qstr_from_str(const char *str);
qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);
