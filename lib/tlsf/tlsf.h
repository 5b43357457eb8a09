// TLSF: a two-level segregated-fit allocator over memory pools the caller gives.
//
// Invariants:
// - Every block is an 8-byte header {previous physical block, size | flags}
//   followed by its payload; payloads are 8-byte aligned and their sizes are
//   multiples of 8 (at least 8). A pool ends with a zero-size used sentinel block.
// - Free blocks are never physically adjacent (freeing merges with free
//   neighbours), and each free block sits in exactly one list: the one for its
//   size class (first level: power of two; second level: 32 linear steps within
//   it; sizes below 256 bytes in 8-byte steps). Bitmaps mark non-empty lists.
// - Allocation takes a block from the smallest non-empty class whose every block
//   is large enough (constant time); only when there is none does it search the
//   request's own class, so a request succeeds whenever some free block is large
//   enough, up to the last byte of a pool.
// - The control structure's size depends on `max_size`; no block or request may
//   exceed tlsf_max_block_size() (pools that would need a larger block are refused).
// - Not thread-safe: the caller serialises all calls on one instance.
#pragma once

#include <stddef.h>

typedef void *tlsf_t;
typedef void *pool_t;

// Bytes of the control structure for blocks up to `max_size` bytes.
size_t tlsf_size(size_t max_size);
// Per-pool overhead: the first block's header and the end sentinel.
size_t tlsf_pool_overhead(void);
// Per-allocation overhead: the block header.
size_t tlsf_alloc_overhead(void);

// Places the control structure at `mem` (8-byte aligned, tlsf_size(max_size)
// bytes); returns it, or null when `mem` is misaligned or max_size is 0.
tlsf_t tlsf_create(void *mem, size_t max_size);
// Places the control structure at the start of `mem` and makes the rest a pool.
// Null when `bytes` cannot hold both.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_size);
// The pool made by tlsf_create_with_pool.
pool_t tlsf_get_pool(tlsf_t tlsf);
// Adds [mem, mem + bytes) as a pool (start rounded up, end down to 8 bytes).
// Null when it is too small for one block or needs a block beyond the maximum.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// Null for 0 bytes or when no free block is large enough.
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
// Null is ignored; anything else must be a live block of this instance.
void tlsf_free(tlsf_t tlsf, void *ptr);
// Null `ptr`: malloc. Size 0: free and null. Shrinks in place; grows in place
// into a free next block when it is large enough; otherwise moves (copying the
// old contents). Null when that fails, and the old block is untouched.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);

// Usable bytes of a live block (at least what was asked for).
size_t tlsf_block_size(void *ptr);
// The largest block size any instance made with `max_size` can hold.
size_t tlsf_max_block_size(tlsf_t tlsf);
// Payload bytes of the largest free block, 0 when none is free.
size_t tlsf_largest_free_size(tlsf_t tlsf);
// The largest request that a free block of `size` payload bytes is sure to
// serve: `size` rounded down to the alignment and capped at the maximum.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);

typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
// Calls `walker` for every block of the pool in address order.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);

// Checks every invariant above; returns 0, or a negative number naming the first
// broken one (for tests and debugging).
int tlsf_check(tlsf_t tlsf);
int tlsf_check_pool(pool_t pool);
