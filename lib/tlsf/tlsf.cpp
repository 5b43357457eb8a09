// Two-level segregated fit: free blocks are kept in lists by size class, with a
// bitmap per level, so finding a block that fits takes a few bit scans.
//
// Size classes: below SMALL_BLOCK bytes one class per 8 bytes; above it, the
// first level is the position of the size's highest bit and the second level the
// next SL_LOG2 bits below it. A search rounds the request up to the next class
// boundary, so that every block of the class found is large enough.
#include "tlsf.h"

#include <assert.h>
#include <stdint.h>
#include <string.h>

namespace {

constexpr size_t ALIGN = 8;
constexpr unsigned SL_LOG2 = 5;
constexpr unsigned SL_COUNT = 1u << SL_LOG2;
constexpr unsigned FL_SHIFT = SL_LOG2 + 3;  // log2(SMALL_BLOCK)
constexpr size_t SMALL_BLOCK = size_t(1) << FL_SHIFT;
constexpr size_t MIN_PAYLOAD = 8;  // room for the two free-list links

// Block sizes are multiples of ALIGN, so the low three bits of `size_flags` are zero in the size
// itself and can carry these flags. For the same reason, adding a size to `size_flags` with +=
// leaves the flags untouched.
constexpr size_t FREE_BIT = 1;
constexpr size_t PREV_FREE_BIT = 2;
constexpr size_t FLAG_MASK = ALIGN - 1;

struct block {
    block *prev_phys;   // the block physically before this one (null for a pool's first)
    size_t size_flags;  // payload bytes | FREE_BIT | PREV_FREE_BIT
    // The payload starts here; a free block keeps its list links in it.
    block *next_free;
    block *prev_free;
};

constexpr size_t HEADER = offsetof(block, next_free);
static_assert(HEADER == 2 * sizeof(void *) && HEADER % ALIGN == 0, "payloads stay aligned");

// Followed in memory by sl_bitmap[fl_count] and heads[fl_count][SL_COUNT].
struct control {
    unsigned fl_count;
    // Bit fl is set exactly while sl_bitmap[fl] is non-zero; insert_free and remove_free keep the
    // two levels in step.
    unsigned fl_bitmap;
    // Largest payload, a multiple of ALIGN. It fixes fl_count and so the length of the tables
    // behind this record, which is why it stays unchanged after creation.
    size_t max_block;
    pool_t first_pool;
};

size_t align_up(size_t x) {
    return (x + ALIGN - 1) & ~(ALIGN - 1);
}

size_t align_down(size_t x) {
    return x & ~(ALIGN - 1);
}

// The count of leading zeros is undefined for 0, so callers pass only non-zero values.
unsigned highest_bit(size_t x) {
    return (unsigned)(sizeof(unsigned long) * 8 - 1) - (unsigned)__builtin_clzl((unsigned long)x);
}

unsigned lowest_bit(unsigned x) {
    return (unsigned)__builtin_ctz(x);
}

// One first-level row serves the sizes below SMALL_BLOCK, and each further power of two adds one.
// For max_block = 1000 the highest bit is 9, giving 9 - 7 + 1 = 3 rows: below 256, 256 to 511, and
// 512 to 1023.
unsigned fl_count_for(size_t max_block) {
    return max_block < SMALL_BLOCK ? 1u : highest_bit(max_block) - (FL_SHIFT - 1) + 1;
}

unsigned *sl_bitmaps(control *c) {
    return (unsigned *)(c + 1);
}

block **list_head(control *c, unsigned fl, unsigned sl) {
    block **heads = (block **)(sl_bitmaps(c) + c->fl_count);
    return &heads[fl * SL_COUNT + sl];
}

size_t size_of(const block *b) {
    return b->size_flags & ~FLAG_MASK;
}

bool is_free(const block *b) {
    return b->size_flags & FREE_BIT;
}

bool is_prev_free(const block *b) {
    return b->size_flags & PREV_FREE_BIT;
}

char *payload_of(block *b) {
    return (char *)b + HEADER;
}

block *block_of(void *payload) {
    return (block *)((char *)payload - HEADER);
}

block *next_phys(block *b) {
    return (block *)(payload_of(b) + size_of(b));
}

// Tells the next block who precedes it and whether that one is free.
void link_next(block *b) {
    block *next = next_phys(b);
    next->prev_phys = b;
    next->size_flags = is_free(b) ? (next->size_flags | PREV_FREE_BIT) : (next->size_flags & ~PREV_FREE_BIT);
}

// Above SMALL_BLOCK the shift keeps the highest bit and the five bits below it, and the XOR strips
// the highest one. For size 1000, top is 9, 1000 >> 4 is 62, so sl = 30 and fl = 2; that class
// holds 992 to 1007 bytes.
void class_of(size_t size, unsigned *fl, unsigned *sl) {
    if (size < SMALL_BLOCK) {
        *fl = 0;
        *sl = (unsigned)(size / (SMALL_BLOCK / SL_COUNT));
    } else {
        const unsigned top = highest_bit(size);
        *sl = (unsigned)(size >> (top - SL_LOG2)) ^ SL_COUNT;
        *fl = top - (FL_SHIFT - 1);
    }
}

// The smallest size whose class holds only blocks of at least `size` bytes.
size_t round_to_class(size_t size) {
    if (size < SMALL_BLOCK) {
        return size;
    }
    // Adds one less than the class width, so a size already on a boundary stays in its class. 1000
    // becomes 1015, which falls in the class from 1008 to 1023, while 992 becomes 1007 and stays
    // in its own.
    return size + (size_t(1) << (highest_bit(size) - SL_LOG2)) - 1;
}

// The class is derived from the block's size, so the final size must be in the header before this
// call. New blocks go to the front of their list.
void insert_free(control *c, block *b) {
    unsigned fl, sl;
    class_of(size_of(b), &fl, &sl);
    block **head = list_head(c, fl, sl);
    b->prev_free = nullptr;
    b->next_free = *head;
    if (*head != nullptr) {
        (*head)->prev_free = b;
    }
    *head = b;
    sl_bitmaps(c)[fl] |= 1u << sl;
    c->fl_bitmap |= 1u << fl;
}

// Finds the list through the block's current size, so a block must be taken out before its size
// changes; otherwise the wrong head and bitmap bits would be examined.
void remove_free(control *c, block *b) {
    unsigned fl, sl;
    class_of(size_of(b), &fl, &sl);
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
    }
    block **head = list_head(c, fl, sl);
    if (*head == b) {
        *head = b->next_free;
        // The bits have to go with the last block, because first_at_or_above dereferences the head
        // of a class whose bit is set without testing for an empty list.
        if (*head == nullptr) {
            sl_bitmaps(c)[fl] &= ~(1u << sl);
            if (sl_bitmaps(c)[fl] == 0) {
                c->fl_bitmap &= ~(1u << fl);
            }
        }
    }
}

// The first block of the smallest non-empty class at or above (fl, sl).
block *first_at_or_above(control *c, unsigned fl, unsigned sl) {
    // Rounding up can carry a request past the last row: with max_block = 1016 there are 3 rows,
    // but 1016 rounds to 1031, whose fl is 3.
    if (fl >= c->fl_count) {
        return nullptr;
    }
    unsigned sl_map = sl_bitmaps(c)[fl] & (~0u << sl);
    if (sl_map == 0) {
        // Only rows strictly above fl count here, since the rest of row fl was just found empty.
        // The test avoids a shift by 32, which is undefined.
        const unsigned fl_map = fl + 1 < 32 ? c->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (fl_map == 0) {
            return nullptr;
        }
        fl = lowest_bit(fl_map);
        sl_map = sl_bitmaps(c)[fl];
    }
    return *list_head(c, fl, lowest_bit(sl_map));
}

block *find_free(control *c, size_t size) {
    unsigned fl, sl;
    class_of(round_to_class(size), &fl, &sl);
    block *found = first_at_or_above(c, fl, sl);
    if (found != nullptr) {
        return found;
    }
    // Only the request's own class may still hold a block that is large enough.
    class_of(size, &fl, &sl);
    // The rounded search skips this class when the request is not on its lower boundary. For 1000
    // bytes the list may hold blocks of 992 as well as 1000, so each size is compared. This walk
    // is linear in the length of the list.
    for (block *b = *list_head(c, fl, sl); b != nullptr; b = b->next_free) {
        if (size_of(b) >= size) {
            return b;
        }
    }
    return nullptr;
}

// Cuts a used block down to `size` payload bytes; the tail, merged with a free
// next block, becomes a free block.
void trim_used(control *c, block *b, size_t size) {
    const size_t current = size_of(b);
    // A tail too small for a header and a minimal payload stays in the block as slack. The next
    // block still needs relinking, as the caller may have just marked this one used or enlarged
    // it.
    if (current < size + HEADER + MIN_PAYLOAD) {
        link_next(b);
        return;
    }
    // Keeps PREV_FREE_BIT, which describes the block before and is unaffected by the cut. The tail
    // gets no such bit, because its predecessor is in use.
    b->size_flags = size | (b->size_flags & FLAG_MASK);
    block *rest = next_phys(b);
    rest->prev_phys = b;
    rest->size_flags = (current - size - HEADER) | FREE_BIT;
    block *after = next_phys(rest);
    // Happens when a reallocation shrinks a block that lies before a free one. Merging here keeps
    // the rule that no two free blocks are physically adjacent.
    if (is_free(after)) {
        remove_free(c, after);
        rest->size_flags += HEADER + size_of(after);
    }
    link_next(rest);
    insert_free(c, rest);
}

// 0 for a request that cannot be served at all.
size_t adjust_request(const control *c, size_t bytes) {
    // `max_block` is a multiple of ALIGN, so once this test is passed, rounding up can neither
    // overflow nor exceed it.
    if (bytes == 0 || bytes > c->max_block) {
        return 0;
    }
    const size_t size = align_up(bytes);
    return size < MIN_PAYLOAD ? MIN_PAYLOAD : size;
}

// Walks the free lists; 0 when consistent.
int check_lists(control *c) {
    for (unsigned fl = 0; fl < c->fl_count; ++fl) {
        const bool fl_set = c->fl_bitmap & (1u << fl);
        if (fl_set != (sl_bitmaps(c)[fl] != 0)) {
            return -1;
        }
        for (unsigned sl = 0; sl < SL_COUNT; ++sl) {
            block *head = *list_head(c, fl, sl);
            if (((sl_bitmaps(c)[fl] >> sl) & 1u) != (head != nullptr)) {
                return -2;
            }
            block *prev = nullptr;
            for (block *b = head; b != nullptr; prev = b, b = b->next_free) {
                unsigned bfl, bsl;
                class_of(size_of(b), &bfl, &bsl);
                if (!is_free(b) || bfl != fl || bsl != sl || b->prev_free != prev) {
                    return -3;
                }
                if (is_prev_free(b) || is_free(next_phys(b)) || !is_prev_free(next_phys(b)) ||
                    next_phys(b)->prev_phys != b) {
                    return -4;
                }
            }
        }
    }
    return 0;
}

}  // namespace

size_t tlsf_size(size_t max_size) {
    const unsigned fl_count = fl_count_for(align_down(max_size));
    return align_up(sizeof(control) + fl_count * sizeof(unsigned) + fl_count * SL_COUNT * sizeof(block *));
}

size_t tlsf_pool_overhead(void) {
    // One header for the first block and one for the sentinel that ends the pool.
    return 2 * HEADER;
}

size_t tlsf_alloc_overhead(void) {
    return HEADER;
}

tlsf_t tlsf_create(void *mem, size_t max_size) {
    if (mem == nullptr || (uintptr_t)mem % ALIGN != 0 || align_down(max_size) < MIN_PAYLOAD) {
        return nullptr;
    }
    // Zeroing the control record and its tables leaves both bitmap levels clear and the list heads
    // null, so allocation fails until a pool is added. `mem` must provide tlsf_size(max_size)
    // bytes.
    memset(mem, 0, tlsf_size(max_size));
    control *c = (control *)mem;
    c->max_block = align_down(max_size);
    c->fl_count = fl_count_for(c->max_block);
    return c;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_size) {
    const size_t control_bytes = tlsf_size(max_size);
    if (bytes < control_bytes) {
        return nullptr;
    }
    control *c = (control *)tlsf_create(mem, max_size);
    if (c == nullptr) {
        return nullptr;
    }
    c->first_pool = tlsf_add_pool(c, (char *)mem + control_bytes, bytes - control_bytes);
    return c->first_pool != nullptr ? c : nullptr;
}

pool_t tlsf_get_pool(tlsf_t tlsf) {
    return ((control *)tlsf)->first_pool;
}

pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    control *c = (control *)tlsf;
    const uintptr_t start = align_up((uintptr_t)mem);
    const uintptr_t end = align_down((uintptr_t)mem + bytes);
    // The upper limit keeps even a completely merged pool within the rows of the class table.
    if (end <= start || end - start < 2 * HEADER + MIN_PAYLOAD || end - start - 2 * HEADER > c->max_block) {
        return nullptr;
    }
    block *b = (block *)start;
    b->prev_phys = nullptr;
    b->size_flags = (end - start - 2 * HEADER) | FREE_BIT;
    // The sentinel is a bare header with size 0, never marked free. Merging therefore stops at it,
    // and pool walks recognise the end by its size.
    block *sentinel = next_phys(b);
    sentinel->size_flags = 0;
    link_next(b);
    insert_free(c, b);
    if (c->first_pool == nullptr) {
        c->first_pool = b;
    }
    return b;
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    control *c = (control *)tlsf;
    const size_t size = adjust_request(c, bytes);
    if (size == 0) {
        return nullptr;
    }
    block *b = find_free(c, size);
    if (b == nullptr) {
        return nullptr;
    }
    remove_free(c, b);
    b->size_flags &= ~FREE_BIT;
    trim_used(c, b, size);
    return payload_of(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    control *c = (control *)tlsf;
    block *b = block_of(ptr);
    assert(!is_free(b) && "block freed twice");
    b->size_flags |= FREE_BIT;
    // The free neighbour before is merged first, so `b` then names the combined block and the
    // check of the next one extends it. Both neighbours leave their lists while their old sizes
    // still stand. At most one block on each side can be free, so two checks suffice.
    if (is_prev_free(b)) {
        block *prev = b->prev_phys;
        remove_free(c, prev);
        prev->size_flags += HEADER + size_of(b);
        b = prev;
    }
    block *next = next_phys(b);
    if (is_free(next)) {
        remove_free(c, next);
        b->size_flags += HEADER + size_of(next);
    }
    link_next(b);
    insert_free(c, b);
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size) {
    control *c = (control *)tlsf;
    if (ptr == nullptr) {
        return tlsf_malloc(tlsf, size);
    }
    if (size == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    const size_t wanted = adjust_request(c, size);
    // Larger than max_block: the original block stays allocated and unchanged, as it does when the
    // move below finds no room.
    if (wanted == 0) {
        return nullptr;
    }
    block *b = block_of(ptr);
    const size_t current = size_of(b);
    if (wanted <= current) {
        trim_used(c, b, wanted);
        return ptr;
    }
    block *next = next_phys(b);
    // The neighbour's header turns into payload too, hence HEADER in the sum. trim_used then
    // returns the surplus to the free lists and repairs the link of the block behind.
    if (is_free(next) && current + HEADER + size_of(next) >= wanted) {
        remove_free(c, next);
        b->size_flags += HEADER + size_of(next);
        trim_used(c, b, wanted);
        return ptr;
    }
    void *moved = tlsf_malloc(tlsf, size);
    if (moved == nullptr) {
        return nullptr;
    }
    // `current` is smaller than `wanted` here, so the whole old payload fits in the new block.
    memcpy(moved, ptr, current);
    tlsf_free(tlsf, ptr);
    return moved;
}

size_t tlsf_block_size(void *ptr) {
    return ptr == nullptr ? 0 : size_of(block_of(ptr));
}

size_t tlsf_max_block_size(tlsf_t tlsf) {
    return ((control *)tlsf)->max_block;
}

size_t tlsf_largest_free_size(tlsf_t tlsf) {
    control *c = (control *)tlsf;
    if (c->fl_bitmap == 0) {
        return 0;
    }
    const unsigned fl = highest_bit(c->fl_bitmap);
    const unsigned sl = highest_bit(sl_bitmaps(c)[fl]);
    size_t largest = 0;
    // The highest set bits give the class with the largest blocks, but its list is unordered by
    // size, so it is searched to the end.
    for (block *b = *list_head(c, fl, sl); b != nullptr; b = b->next_free) {
        largest = size_of(b) > largest ? size_of(b) : largest;
    }
    return largest;
}

// Rounds down, unlike a request: 1003 gives 1000, or max_block if that is smaller.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size) {
    const size_t max_block = ((control *)tlsf)->max_block;
    return align_down(size < max_block ? size : max_block);
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    // The step to the next block reads this header after the walker returns, so the walker must
    // not free or resize blocks.
    for (block *b = (block *)pool; size_of(b) != 0; b = next_phys(b)) {
        walker(payload_of(b), size_of(b), is_free(b) ? 0 : 1, user);
    }
}

int tlsf_check(tlsf_t tlsf) {
    control *c = (control *)tlsf;
    const int lists = check_lists(c);
    if (lists != 0) {
        return lists;
    }
    // The lists span the blocks of all pools, but the physical walk covers only the first one;
    // further pools need their own tlsf_check_pool call.
    return c->first_pool != nullptr ? tlsf_check_pool(c->first_pool) : 0;
}

// Results: -5 a back link or PREV_FREE_BIT contradicts the block before, -6 the sentinel is marked
// free, -7 a block is too small, misaligned, or free next to another free one.
int tlsf_check_pool(pool_t pool) {
    block *prev = nullptr;
    for (block *b = (block *)pool;; prev = b, b = next_phys(b)) {
        if (b->prev_phys != prev || is_prev_free(b) != (prev != nullptr && is_free(prev))) {
            return -5;
        }
        if (size_of(b) == 0) {
            return is_free(b) ? -6 : 0;
        }
        if (size_of(b) < MIN_PAYLOAD || (uintptr_t)payload_of(b) % ALIGN != 0 ||
            (prev != nullptr && is_free(prev) && is_free(b))) {
            return -7;
        }
    }
}
