// Interned strings: the two constant pools built into the firmware and the
// chain of heap pools that grows during a run.
//
// Character storage for run-time strings is packed into chunks of the
// collected heap that grow in place; a chunk is kept alive because its first
// string sits at the chunk's start and some pool points at it, and the
// current chunk is also rooted through the interpreter state.
#include "py/qstr.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/ox_state.h"
#include "py/runtime.h"

#include "genhdr/qstrpool.generated.h"

namespace {

// Both constant pools report this capacity; it only sizes the first heap pool.
constexpr size_t QSTR_CONST_POOL_ALLOC = 10;
constexpr size_t QSTR_MAX_LEN = 255;
constexpr size_t QSTR_CHUNK_MIN_BYTES = 128;

constexpr const char *static_strings[] = {OX_QSTRPOOL_STATIC_STRINGS};
static_assert(OX_ARRAY_SIZE(static_strings) == OX_QSTRPOOL_STATIC_LEN);
static_assert(OX_QSTRPOOL_STATIC_LEN == OX_QSTR_LAST_STATIC + 1);
// Precompiled module files name these ids by number.
static_assert(OX_QSTR_ == 1 && OX_QSTR___dir__ == 2 && OX_QSTR___init__ == 17);
static_assert(OX_QSTR_utf_dash_8 == 161 && OX_QSTR___xor__ == 216);
static_assert(OX_QSTR_NUMBER_OF == OX_QSTRPOOL_STATIC_LEN + OX_QSTRPOOL_MAIN_LEN);

}  // namespace

const qstr_pool_t ox_qstr_const_pool_static = {
    nullptr, 0, 0, QSTR_CONST_POOL_ALLOC, OX_QSTRPOOL_STATIC_LEN,
    ox_qstr_const_hashes_static, ox_qstr_const_lengths_static,
    {OX_QSTRPOOL_STATIC_STRINGS},
};

const qstr_pool_t ox_qstr_const_pool = {
    &ox_qstr_const_pool_static, OX_QSTRPOOL_STATIC_LEN, 1, QSTR_CONST_POOL_ALLOC,
    OX_QSTRPOOL_MAIN_LEN, ox_qstr_const_hashes, ox_qstr_const_lengths,
    {OX_QSTRPOOL_MAIN_STRINGS},
};

namespace {

bool qstr_pool_is_const(const qstr_pool_t *pool) {
    return pool == &ox_qstr_const_pool || pool == &ox_qstr_const_pool_static;
}

// Which texts occur among the entries of all pools, as a bit set of 512
// bytes with two bits per text. Every new str object asks whether its text
// is interned, and most texts are not: a clear bit answers without searching
// any pool.
// The set describes the chain that ended in `pool` when that pool held `len`
// entries; any other chain is rebuilt from the pools before use, so the set
// never hides an entry.
constexpr size_t POOL_FILTER_BITS = 4096;
struct pool_filter_t {
    const qstr_pool_t *pool;
    size_t len;
    uint32_t bits[POOL_FILTER_BITS / 32];
};
pool_filter_t pool_filter;

// The filter's key of a text: the whole word of the string hash before it is
// cut to a byte, so texts that share the byte hash and length still differ.
uint32_t text_key(const char *str, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; i++) {
        h = (h * 33) ^ static_cast<uint8_t>(str[i]);
    }
    return h ^ static_cast<uint32_t>(len);
}

// Two bits per text, from two multiplicative hashes of its key.
size_t pool_filter_bit(uint32_t key, uint32_t mult) { return (key * mult) >> (32 - 12); }
static_assert(POOL_FILTER_BITS == 1u << 12);
constexpr uint32_t FILTER_MULT_1 = 0x9E3779B1u;
constexpr uint32_t FILTER_MULT_2 = 0x85EBCA77u;

bool pool_filter_has_bit(size_t bit) { return (pool_filter.bits[bit / 32] >> (bit % 32)) & 1; }
void pool_filter_set_bit(size_t bit) { pool_filter.bits[bit / 32] |= uint32_t(1) << (bit % 32); }

void pool_filter_add(uint32_t key) {
    pool_filter_set_bit(pool_filter_bit(key, FILTER_MULT_1));
    pool_filter_set_bit(pool_filter_bit(key, FILTER_MULT_2));
}

bool pool_filter_in_sync(const qstr_pool_t *last) { return pool_filter.pool == last && pool_filter.len == last->len; }

// The set for the current chain, rebuilt if it describes another one.
void pool_filter_sync(const qstr_pool_t *last) {
    if (!pool_filter_in_sync(last)) {
        std::memset(pool_filter.bits, 0, sizeof pool_filter.bits);
        for (const qstr_pool_t *pool = last; pool != nullptr; pool = pool->prev) {
            for (size_t i = 0; i < pool->len; i++) {
                pool_filter_add(text_key(pool->qstrs[i], pool->lengths[i]));
            }
        }
        pool_filter.pool = last;
        pool_filter.len = last->len;
    }
}

bool pools_may_hold(const qstr_pool_t *last, uint32_t key) {
    pool_filter_sync(last);
    return pool_filter_has_bit(pool_filter_bit(key, FILTER_MULT_1)) &&
           pool_filter_has_bit(pool_filter_bit(key, FILTER_MULT_2));
}

const qstr_pool_t *qstr_pool_of(qstr q) {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    assert(q - pool->total_prev_len < pool->len);
    return pool;
}

// Compares the query's len bytes with an entry byte by byte, stopping at the
// first difference or at a zero byte in either.
int qstr_compare_prefix(const char *query, const char *entry, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uint8_t a = static_cast<uint8_t>(query[i]);
        uint8_t b = static_cast<uint8_t>(entry[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (a == 0) {
            break;
        }
    }
    return 0;
}

// Narrows a sorted pool to the entries [*low, *high] that can hold the query.
// The comparison looks at the query's bytes only, so an entry the query is a
// prefix of compares equal and stays inside the range.
void qstr_search_range(const qstr_pool_t *pool, const char *str, size_t len, size_t *low,
                       size_t *high) {
    *low = 0;
    *high = pool->len - 1;
    if (!pool->is_sorted) {
        return;
    }
    while (*high - *low > 1) {
        size_t mid = (*low + *high) / 2;
        if (qstr_compare_prefix(str, pool->qstrs[mid], len) > 0) {
            *low = mid;
        } else {
            *high = mid;
        }
    }
}

// Room for n more bytes of character storage: the current chunk grown in
// place, or a fresh chunk. Raises MemoryError with the pools unchanged.
char *qstr_chunk_take(size_t n) {
    ox_state_vm_t &vm = ox_state_ctx.vm;
    if (vm.qstr_last_chunk != nullptr && vm.qstr_last_used + n > vm.qstr_last_alloc) {
        if (m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_alloc + n, false) != nullptr) {
            vm.qstr_last_alloc += n;
        } else {
            // Give the unused tail back; the strings already in it stay put.
            (void)m_realloc_maybe(vm.qstr_last_chunk, vm.qstr_last_used, false);
            vm.qstr_last_chunk = nullptr;
        }
    }
    if (vm.qstr_last_chunk == nullptr) {
        size_t size = n > QSTR_CHUNK_MIN_BYTES ? n : QSTR_CHUNK_MIN_BYTES;
        char *chunk = static_cast<char *>(m_malloc_maybe_without_collect(size));
        if (chunk == nullptr) {
            size = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(size));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        vm.qstr_last_chunk = chunk;
        vm.qstr_last_alloc = size;
        vm.qstr_last_used = 0;
    }
    char *dest = vm.qstr_last_chunk + vm.qstr_last_used;
    vm.qstr_last_used += n;
    return dest;
}

// Bytes of a heap pool of `alloc` entries: header, pointers, hashes, lengths.
// SIZE_MAX when that does not fit a word.
size_t qstr_pool_bytes(size_t alloc) {
    constexpr size_t per_entry = sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t);
    if (alloc > (SIZE_MAX - sizeof(qstr_pool_t)) / per_entry) {
        return SIZE_MAX;
    }
    return sizeof(qstr_pool_t) + alloc * per_entry;
}

// A new, empty, newest pool of twice the capacity of the current one.
qstr_pool_t *qstr_pool_push() {
    ox_state_vm_t &vm = ox_state_ctx.vm;
    const qstr_pool_t *prev = vm.last_pool;
    size_t alloc = prev->alloc * 2;
    size_t bytes = alloc / 2 == prev->alloc ? qstr_pool_bytes(alloc) : SIZE_MAX;
    void *mem = bytes == SIZE_MAX ? nullptr : m_malloc_maybe(bytes);
    if (mem == nullptr) {
        // The current chunk may hold characters that no pool refers to.
        vm.qstr_last_chunk = nullptr;
        m_malloc_fail(bytes);
    }
    qstr_pool_t *pool = static_cast<qstr_pool_t *>(mem);
    pool->prev = prev;
    pool->total_prev_len = prev->total_prev_len + prev->len;
    pool->is_sorted = 0;
    pool->alloc = alloc;
    pool->len = 0;
    qstr_hash_t *hashes = reinterpret_cast<qstr_hash_t *>(&pool->qstrs[alloc]);
    pool->hashes = hashes;
    pool->lengths = hashes + alloc;
    vm.last_pool = pool;
    return pool;
}

qstr qstr_pool_append(const char *data, size_t len, qstr_hash_t hash) {
    const qstr_pool_t *last = OX_STATE_VM(last_pool);
    bool filter_in_sync = pool_filter_in_sync(last);
    // Heap pools are the only writable ones; a constant pool always counts as full.
    qstr_pool_t *pool = qstr_pool_is_const(last) || last->len >= last->alloc
                            ? qstr_pool_push()
                            : const_cast<qstr_pool_t *>(last);
    size_t at = pool->len;
    const_cast<qstr_hash_t *>(pool->hashes)[at] = hash;
    const_cast<qstr_len_t *>(pool->lengths)[at] = static_cast<qstr_len_t>(len);
    pool->qstrs[at] = data;
    pool->len = at + 1;
    if (filter_in_sync) {
        pool_filter_add(text_key(data, len));
        pool_filter.pool = pool;
        pool_filter.len = pool->len;
    }
    return pool->total_prev_len + at;
}

}  // namespace

void qstr_reset() {
    ox_state_vm_t &vm = ox_state_ctx.vm;
    // The heap pools go with the heap; a new pool may later sit at an old
    // one's address, so the filter is forgotten rather than compared.
    pool_filter.pool = nullptr;
    vm.last_pool = &ox_qstr_const_pool;
    vm.qstr_last_chunk = nullptr;
    vm.qstr_last_alloc = 0;
    vm.qstr_last_used = 0;
}

void qstr_init() { qstr_reset(); }

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; i++) {
        h = (h * 33) ^ data[i];
    }
    qstr_hash_t hash = static_cast<qstr_hash_t>(h & 0xFF);
    // 0 is reserved for "not computed yet" in string objects.
    return hash != 0 ? hash : 1;
}

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0) {
        return OX_QSTR_;
    }
    const qstr_pool_t *last = OX_STATE_VM(last_pool);
    if (!pools_may_hold(last, text_key(str, len))) {
        return OX_QSTR_NULL;
    }
    qstr_hash_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), len);
    for (const qstr_pool_t *pool = last; pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t low;
        size_t high;
        qstr_search_range(pool, str, len, &low, &high);
        for (size_t i = low; i <= high; i++) {
            if (pool->hashes[i] == hash && pool->lengths[i] == len &&
                std::memcmp(pool->qstrs[i], str, len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return OX_QSTR_NULL;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != OX_QSTR_NULL) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("name too long"));
    }
    char *data = qstr_chunk_take(len + 1);
    std::memcpy(data, str, len);
    data[len] = '\0';
    return qstr_pool_append(data, len, qstr_compute_hash(reinterpret_cast<uint8_t *>(data), len));
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, std::strlen(str)); }

qstr_hash_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = qstr_pool_of(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = qstr_pool_of(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = qstr_pool_of(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = qstr_pool_of(q);
    size_t at = q - pool->total_prev_len;
    *len = pool->lengths[at];
    return reinterpret_cast<const uint8_t *>(pool->qstrs[at]);
}
