// The collected heap: areas of 16-byte blocks, first-fit allocation, a
// mark-and-sweep collector with an explicit mark stack, finalisers, and growth
// by extra areas taken from the outer heap.
//
// Block states live two bits per block in the allocation table; the
// finaliser and scan flags one bit per block in their own tables. All tables
// sit at the start of an area's region and the pool fills its end, so an
// area's bookkeeping never moves.

#include "py/gc.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "py/ox_hooks.h"
#include "py/ox_state.h"
#include "py/runtime.h"

namespace {

typedef ox_state_mem_area_t area_t;

constexpr size_t BYTES_PER_BLOCK = OX_GC_BLOCK_BYTES;
constexpr size_t BLOCKS_PER_ATB = 4;  // allocation-table byte
constexpr size_t BLOCKS_PER_FTB = 8;  // flag-table byte
constexpr size_t WORDS_PER_BLOCK = BYTES_PER_BLOCK / sizeof(void *);
// Bits of bookkeeping and pool per allocation-table byte: 8 bits of
// allocation table, 4 + 4 bits of flag tables, 4 blocks of 16 bytes.
constexpr size_t BITS_PER_ATB_UNIT = 8 + 4 + 4 + BLOCKS_PER_ATB * BYTES_PER_BLOCK * 8;
static_assert(BITS_PER_ATB_UNIT == 528);

enum block_state_t : uint8_t { AT_FREE = 0, AT_HEAD = 1, AT_TAIL = 2, AT_MARK = 3 };

// Bit 0 of the lock depth: a collection is in progress. gc_lock nests above it.
constexpr uint16_t LOCK_COLLECTING = 1;
constexpr uint16_t LOCK_STEP = 2;

// Collections started while one is in progress (a finaliser that calls
// gc.collect()). Such a nested collection only marks: sweeping would free
// objects whose finalisers the outer collection is still running.
unsigned nested_collections;

area_t *first_area() { return &OX_STATE_MEM(area); }

size_t area_blocks(const area_t *a) { return a->gc_alloc_table_byte_len * BLOCKS_PER_ATB; }

unsigned atb_get(const area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}

void atb_set(area_t *a, size_t block, unsigned state) {
    uint8_t &byte = a->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    byte = static_cast<uint8_t>((byte & ~(3u << shift)) | (state << shift));
}

bool flag_get(const uint8_t *table, size_t block) {
    return (table[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}

void flag_set(uint8_t *table, size_t block, bool on) {
    uint8_t bit = static_cast<uint8_t>(1u << (block % BLOCKS_PER_FTB));
    if (on) {
        table[block / BLOCKS_PER_FTB] |= bit;
    } else {
        table[block / BLOCKS_PER_FTB] &= static_cast<uint8_t>(~bit);
    }
}

uint8_t *block_addr(const area_t *a, size_t block) { return a->gc_pool_start + block * BYTES_PER_BLOCK; }

// The area whose pool holds `ptr` at the start of a block, or null. Pointers
// into the middle of a block never identify an allocation.
area_t *area_of(const void *ptr, size_t *block) {
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    if (p % BYTES_PER_BLOCK != 0) {
        return nullptr;
    }
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        uintptr_t lo = reinterpret_cast<uintptr_t>(a->gc_pool_start);
        uintptr_t hi = reinterpret_cast<uintptr_t>(a->gc_pool_end);
        if (p >= lo && p < hi) {
            *block = (p - lo) / BYTES_PER_BLOCK;
            return a;
        }
    }
    return nullptr;
}

// Blocks in the allocation whose head is `block` (the head plus its tails).
size_t alloc_length(const area_t *a, size_t block) {
    size_t end = area_blocks(a);
    size_t n = 1;
    while (block + n < end && atb_get(a, block + n) == AT_TAIL) {
        n++;
    }
    return n;
}

size_t flag_table_bytes(size_t atb_len) { return (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB; }

// Lays out an area over [start, end): allocation table, one zero gap byte,
// finaliser table, scan table, and the pool at the end. The length formula
// can leave the last flag byte overlapping the pool's first byte when the
// region is one byte short of the next multiple; the table is then shortened
// by one byte so that flags never alias object memory.
void area_setup(area_t *a, void *start, void *end) {
    uintptr_t s = reinterpret_cast<uintptr_t>(start);
    uintptr_t e = reinterpret_cast<uintptr_t>(end) & ~uintptr_t(BYTES_PER_BLOCK - 1);
    size_t total = e > s ? e - s : 0;
    size_t atb_len = total > 0 ? static_cast<size_t>((uint64_t(total - 1) * 8) / BITS_PER_ATB_UNIT) : 0;
    while (atb_len > 0 && atb_len + 1 + 2 * flag_table_bytes(atb_len) >
                              total - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK) {
        atb_len--;
    }
    size_t ftb_len = flag_table_bytes(atb_len);
    uint8_t *tables = static_cast<uint8_t *>(start);
    std::memset(tables, 0, atb_len + 1 + 2 * ftb_len);
    a->next = nullptr;
    a->gc_alloc_table_start = tables;
    a->gc_alloc_table_byte_len = atb_len;
    a->gc_finaliser_table_start = tables + atb_len + 1;
    a->gc_collect_table_start = a->gc_finaliser_table_start + ftb_len;
    a->gc_pool_end = reinterpret_cast<uint8_t *>(e);
    a->gc_pool_start = a->gc_pool_end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    a->gc_last_free_atb_index = 0;
    a->gc_last_used_block = 0;
}

// Outer-heap bytes for an extra area with room for `blocks` blocks, or
// SIZE_MAX when that cannot be expressed in a machine word.
size_t area_bytes_for_blocks(size_t blocks) {
    constexpr size_t overhead = 68;
    if (blocks > (SIZE_MAX - overhead) / 17 - BLOCKS_PER_ATB) {
        return SIZE_MAX;
    }
    size_t b = (blocks + BLOCKS_PER_ATB - 1) / BLOCKS_PER_ATB * BLOCKS_PER_ATB;
    size_t bytes = BYTES_PER_BLOCK * b + b / BLOCKS_PER_ATB + 2 * ((b + 7) / 8) + overhead;
    return bytes & ~(BYTES_PER_BLOCK - 1);
}

size_t total_blocks() {
    size_t n = 0;
    for (const area_t *a = first_area(); a != nullptr; a = a->next) {
        n += area_blocks(a);
    }
    return n;
}

// Takes an extra area from the outer heap, large enough for `blocks` blocks
// and, while the outer heap allows, as large as the whole heap so far.
bool gc_grow(size_t blocks) {
    size_t needed = area_bytes_for_blocks(blocks);
    size_t limit = gc_get_max_new_split();
    if (needed > limit) {
        return false;
    }
    size_t doubled = area_bytes_for_blocks(total_blocks());
    size_t size = needed > doubled ? needed : doubled;
    if (size > limit) {
        size = limit;
    }
    uint8_t *block = static_cast<uint8_t *>(ox_hook_outer_heap_alloc(size));
    if (block == nullptr) {
        return false;
    }
    gc_add(block, block + size);
    return true;
}

// Whether none of the four blocks of an allocation-table byte is free.
bool atb_byte_full(uint8_t byte) { return ((byte | byte >> 1) & 0x55) == 0x55; }

// First fit: from the search area on, the first run of n free blocks,
// starting in each area at its hint byte.
area_t *find_free_run(size_t n, size_t *end_block) {
    for (area_t *a = OX_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
        size_t run = 0;
        size_t blocks = area_blocks(a);
        for (size_t b = a->gc_last_free_atb_index * BLOCKS_PER_ATB; b < blocks; b++) {
            // Outside a run, a table byte without a free block is passed
            // whole: the same first fit, without testing its blocks one by one.
            while (run == 0 && b % BLOCKS_PER_ATB == 0 && b < blocks &&
                   atb_byte_full(a->gc_alloc_table_start[b / BLOCKS_PER_ATB])) {
                b += BLOCKS_PER_ATB;
            }
            if (b >= blocks) {
                break;
            }
            if (atb_get(a, b) != AT_FREE) {
                run = 0;
                continue;
            }
            if (++run == n) {
                *end_block = b;
                return a;
            }
        }
    }
    return nullptr;
}

void mark_stack_push(size_t block, area_t *a, size_t *sp) {
    if (*sp < OX_GC_MARK_STACK_ENTRIES) {
        OX_STATE_MEM(gc_block_stack)[*sp] = block;
        OX_STATE_MEM(gc_area_stack)[*sp] = a;
        ++*sp;
    } else {
        OX_STATE_MEM(gc_stack_overflow) = 1;
    }
}

// Marks `word` when it is the start of an unmarked head; answers whether it did.
bool mark_if_head(void *word, area_t **area, size_t *block) {
    area_t *a = area_of(word, block);
    if (a == nullptr || atb_get(a, *block) != AT_HEAD) {
        return false;
    }
    atb_set(a, *block, AT_MARK);
    *area = a;
    return true;
}

// Marks everything reachable from the marked allocation at (a, block). What
// the stack cannot hold is left marked but unscanned and flagged through
// gc_stack_overflow, for the rescans at the end of the collection.
__attribute__((no_sanitize("address"))) void mark_subtree(area_t *a, size_t block) {
    size_t sp = 0;
    for (;;) {
        if (flag_get(a->gc_collect_table_start, block)) {
            void **words = reinterpret_cast<void **>(block_addr(a, block));
            size_t n_words = alloc_length(a, block) * WORDS_PER_BLOCK;
            for (size_t i = 0; i < n_words; i++) {
                area_t *child_area;
                size_t child;
                if (mark_if_head(words[i], &child_area, &child)) {
                    mark_stack_push(child, child_area, &sp);
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        a = OX_STATE_MEM(gc_area_stack)[sp];
        block = OX_STATE_MEM(gc_block_stack)[sp];
    }
}

void rescan_after_overflow() {
    while (OX_STATE_MEM(gc_stack_overflow)) {
        OX_STATE_MEM(gc_stack_overflow) = 0;
        for (area_t *a = first_area(); a != nullptr; a = a->next) {
            for (size_t b = 0; b <= a->gc_last_used_block && b < area_blocks(a); b++) {
                if (atb_get(a, b) == AT_MARK) {
                    mark_subtree(a, b);
                }
            }
        }
    }
}

// Calls obj.__del__() with any exception printed, not raised.
void call_finaliser(ox_obj_t obj) {
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_load_method_maybe(obj, OX_QSTR___del__, dest);
    if (dest[0] != OX_OBJ_NULL && dest[1] != OX_OBJ_NULL) {
        ox_call_function_1_protected(dest[0], dest[1]);
    }
}

// Runs the finaliser of every unmarked head that has one. The lock bit is
// still set, so a finaliser cannot allocate; it may free.
void run_finalisers() {
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        for (size_t b = 0; b <= a->gc_last_used_block && b < area_blocks(a); b++) {
            if (!flag_get(a->gc_finaliser_table_start, b) || atb_get(a, b) != AT_HEAD) {
                continue;
            }
            void *obj = block_addr(a, b);
            if (*static_cast<void **>(obj) != nullptr) {
                call_finaliser(OX_OBJ_FROM_PTR(obj));
            }
            flag_set(a->gc_finaliser_table_start, b, false);
        }
    }
}

// Frees unmarked allocations and unmarks the rest; answers whether anything
// is still in use in the area.
bool sweep_area(area_t *a) {
    bool freeing = false;
    bool in_use = false;
    size_t last_in_use = 0;
    size_t end = a->gc_last_used_block < area_blocks(a) ? a->gc_last_used_block + 1 : area_blocks(a);
    for (size_t b = 0; b < end; b++) {
        switch (atb_get(a, b)) {
            case AT_HEAD:
                atb_set(a, b, AT_FREE);
                freeing = true;
                break;
            case AT_TAIL:
                if (freeing) {
                    atb_set(a, b, AT_FREE);
                } else {
                    last_in_use = b;
                }
                break;
            case AT_MARK:
                atb_set(a, b, AT_HEAD);
                freeing = false;
                in_use = true;
                last_in_use = b;
                break;
            default:
                freeing = false;
                break;
        }
    }
    a->gc_last_used_block = last_in_use;
    return in_use;
}

// Sweeps every area and returns emptied extra areas to the outer heap.
void sweep_all_areas() {
    area_t *prev = first_area();
    sweep_area(prev);
    while (area_t *a = prev->next) {
        if (sweep_area(a)) {
            prev = a;
        } else {
            prev->next = a->next;
            ox_hook_outer_heap_free(a);
        }
    }
}

__attribute__((no_sanitize("address"))) void *load_word(void *const *p) { return *p; }

void collect_range(void *const *begin, void *const *end) {
    for (void *const *p = begin; p < end; p++) {
        gc_collect_ptr(load_word(p));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and teardown.

void gc_init(void *start, void *end) {
    area_setup(first_area(), start, end);
    OX_STATE_THREAD(gc_lock_depth) = 0;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    OX_STATE_MEM(gc_last_free_area) = first_area();
    nested_collections = 0;
}

void gc_add(void *start, void *end) {
    area_t *a = static_cast<area_t *>(start);
    area_setup(a, a + 1, end);
    area_t *last = first_area();
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = a;
}

void gc_deinit() {
    if (!gc_alloc_possible()) {
        return;
    }
    gc_sweep_all();
    std::memset(first_area(), 0, sizeof(area_t));
    OX_STATE_MEM(gc_last_free_area) = nullptr;
}

// ---------------------------------------------------------------------------
// Allocation.

namespace {

// Turns the free run ending at block `end` into an allocation of n blocks.
void *claim_run(area_t *a, size_t end, size_t n, unsigned alloc_flags) {
    size_t start = end - n + 1;
    if (n == 1) {
        OX_STATE_MEM(gc_last_free_area) = a;
        a->gc_last_free_atb_index = (end + 1) / BLOCKS_PER_ATB;
    }
    if (end > a->gc_last_used_block) {
        a->gc_last_used_block = end;
    }
    atb_set(a, start, AT_HEAD);
    for (size_t b = start + 1; b <= end; b++) {
        atb_set(a, b, AT_TAIL);
    }
    void *ptr = block_addr(a, start);
    std::memset(ptr, 0, n * BYTES_PER_BLOCK);
    // A finalisable object's type word stays zero until its creator sets it.
    flag_set(a->gc_finaliser_table_start, start, (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0);
    flag_set(a->gc_collect_table_start, start, (alloc_flags & GC_ALLOC_FLAG_DO_NOT_SCAN) == 0);
    return ptr;
}

}  // namespace

// When no run is free: one full collection (unless automatic collection is
// off), then one growth of the heap, then null.
void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    if (n_bytes == 0 || n_bytes > SIZE_MAX - (BYTES_PER_BLOCK - 1)) {
        return nullptr;
    }
    size_t n = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (OX_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    bool collected = !OX_STATE_MEM(gc_auto_collect_enabled);
    bool grown = false;
    for (;;) {
        if (OX_STATE_MEM(gc_last_free_area) == nullptr) {
            // No instance is running: nothing may be served from an area
            // that the next instance would not know about.
            ox_hook_fatal(ox_fatal_t::GC_ALLOC_OUTSIDE_VM);
        }
        size_t end;
        area_t *a = find_free_run(n, &end);
        if (a != nullptr) {
            return claim_run(a, end, n, alloc_flags);
        }
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (!grown && gc_grow(n)) {
            grown = true;
        } else {
            return nullptr;
        }
    }
}

void gc_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    size_t block;
    area_t *a = area_of(ptr, &block);
    if (a == nullptr) {
        return;  // not a collected-heap block (constant or outer-heap object)
    }
    unsigned state = atb_get(a, block);
    assert(state == AT_HEAD || state == AT_MARK);
    if (state != AT_HEAD && state != AT_MARK) {
        return;
    }
    flag_set(a->gc_finaliser_table_start, block, false);
    if (OX_STATE_MEM(gc_last_free_area) != a) {
        OX_STATE_MEM(gc_last_free_area) = first_area();
    }
    if (block / BLOCKS_PER_ATB < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = block / BLOCKS_PER_ATB;
    }
    size_t n = alloc_length(a, block);
    for (size_t b = block; b < block + n; b++) {
        atb_set(a, b, AT_FREE);
    }
}

size_t gc_nbytes(const void *ptr) {
    size_t block;
    area_t *a = area_of(ptr, &block);
    if (a == nullptr) {
        return 0;
    }
    unsigned state = atb_get(a, block);
    if (state != AT_HEAD && state != AT_MARK) {
        return 0;
    }
    return alloc_length(a, block) * BYTES_PER_BLOCK;
}

namespace {

void *realloc_shrink(area_t *a, size_t block, size_t cur, size_t want, void *ptr) {
    for (size_t b = block + want; b < block + cur; b++) {
        atb_set(a, b, AT_FREE);
    }
    if (OX_STATE_MEM(gc_last_free_area) != a) {
        OX_STATE_MEM(gc_last_free_area) = first_area();
    }
    if ((block + want) / BLOCKS_PER_ATB < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = (block + want) / BLOCKS_PER_ATB;
    }
    return ptr;
}

void *realloc_grow_in_place(area_t *a, size_t block, size_t cur, size_t want, void *ptr) {
    for (size_t b = block + cur; b < block + want; b++) {
        atb_set(a, b, AT_TAIL);
    }
    if (block + want - 1 > a->gc_last_used_block) {
        a->gc_last_used_block = block + want - 1;
    }
    std::memset(block_addr(a, block + cur), 0, (want - cur) * BYTES_PER_BLOCK);
    return ptr;
}

void *realloc_move(area_t *a, size_t block, size_t cur, size_t n_bytes, void *ptr) {
    unsigned flags = 0;
    if (flag_get(a->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!flag_get(a->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    void *moved = gc_alloc(n_bytes, flags);
    if (moved == nullptr) {
        return nullptr;
    }
    std::memcpy(moved, ptr, cur * BYTES_PER_BLOCK);
    gc_free(ptr);
    return moved;
}

}  // namespace

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (OX_STATE_THREAD(gc_lock_depth) != 0 || n_bytes > SIZE_MAX - (BYTES_PER_BLOCK - 1)) {
        return nullptr;
    }
    size_t block;
    area_t *a = area_of(ptr, &block);
    assert(a != nullptr && atb_get(a, block) == AT_HEAD);
    if (a == nullptr || atb_get(a, block) != AT_HEAD) {
        return nullptr;
    }
    size_t want = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t cur = alloc_length(a, block);
    size_t free_after = 0;
    size_t blocks = area_blocks(a);
    while (cur + free_after < want && block + cur + free_after < blocks &&
           atb_get(a, block + cur + free_after) == AT_FREE) {
        free_after++;
    }
    if (want == cur) {
        return ptr;
    }
    if (want < cur) {
        return realloc_shrink(a, block, cur, want, ptr);
    }
    if (cur + free_after >= want) {
        return realloc_grow_in_place(a, block, cur, want, ptr);
    }
    if (!allow_move) {
        return nullptr;
    }
    return realloc_move(a, block, cur, n_bytes, ptr);
}

// ---------------------------------------------------------------------------
// Collection.

// The interned-string chunk must stay among the four words rooted from
// vfs_mount_table on.
static_assert(offsetof(ox_state_vm_t, qstr_last_chunk) > offsetof(ox_state_vm_t, vfs_mount_table) &&
              offsetof(ox_state_vm_t, qstr_last_chunk) < offsetof(ox_state_vm_t, vfs_mount_table) + 4 * sizeof(void *));

void gc_collect_state_roots() {
    // Every word from dict_locals through vfs_mount_table, then the four words
    // that start at vfs_mount_table (the interned-string chunk among them).
    void *const *begin = reinterpret_cast<void *const *>(&OX_STATE_THREAD(dict_locals));
    void *const *mounts = reinterpret_cast<void *const *>(&OX_STATE_VM(vfs_mount_table));
    collect_range(begin, mounts + 4);
    collect_range(reinterpret_cast<void *const *>(OX_STATE_THREAD(pystack_start)),
                  reinterpret_cast<void *const *>(OX_STATE_THREAD(pystack_cur)));
}

void gc_collect_start() {
    if (OX_STATE_THREAD(gc_lock_depth) & LOCK_COLLECTING) {
        nested_collections++;
        return;
    }
    OX_STATE_THREAD(gc_lock_depth) |= LOCK_COLLECTING;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    gc_collect_state_roots();
}

void gc_collect_root(void **ptrs, size_t count) { collect_range(ptrs, ptrs + count); }

void gc_collect_ptr(void *ptr) {
    area_t *a;
    size_t block;
    if (mark_if_head(ptr, &a, &block)) {
        mark_subtree(a, block);
    }
}

// The callee-saved registers are stored where the stack walk sees them;
// noinline keeps this frame below every caller's. On Cortex-M with hardware
// floats that includes s16-s31, where the compiler may park a word (a pointer
// among them) across a call.
#if defined(__arm__) && defined(__ARM_FP)
constexpr size_t GC_SAVED_REGS = 8 + 16;
#else
constexpr size_t GC_SAVED_REGS = 8;
#endif
__attribute__((noinline)) void gc_collect_machine_stack() {
    void *regs[GC_SAVED_REGS] = {};
#if defined(__i386__)
    __asm__ volatile("movl %%ebx, 0(%0)\n\t"
                     "movl %%esi, 4(%0)\n\t"
                     "movl %%edi, 8(%0)\n\t"
                     "movl %%ebp, 12(%0)\n\t"
                     :
                     : "r"(regs)
                     : "memory");
#elif defined(__arm__)
    __asm__ volatile("stmia %0, {r4-r11}" : : "r"(regs) : "memory");
#if defined(__ARM_FP)
    __asm__ volatile("vstmia %0, {s16-s31}" : : "r"(regs + 8) : "memory");
#endif
#else
    __builtin_unwind_init();
#endif
    void *const *top = reinterpret_cast<void *const *>(OX_STATE_THREAD(stack_top));
    collect_range(regs, top);
}

void gc_collect_end() {
    rescan_after_overflow();
    if (nested_collections != 0) {
        // Whatever the nested walk marked stays alive, with all it reaches.
        nested_collections--;
        return;
    }
    run_finalisers();
    sweep_all_areas();
    OX_STATE_MEM(gc_last_free_area) = first_area();
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        a->gc_last_free_atb_index = 0;
    }
    OX_STATE_THREAD(gc_lock_depth) &= static_cast<uint16_t>(~LOCK_COLLECTING);
}

void gc_sweep_all() {
    OX_STATE_THREAD(gc_lock_depth) |= LOCK_COLLECTING;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    gc_collect_end();
}

// ---------------------------------------------------------------------------
// Queries.

bool gc_is_locked() { return OX_STATE_THREAD(gc_lock_depth) != 0; }

bool gc_is_collecting() { return (OX_STATE_THREAD(gc_lock_depth) & LOCK_COLLECTING) != 0; }

void gc_lock() { OX_STATE_THREAD(gc_lock_depth) += LOCK_STEP; }

void gc_unlock() {
    assert(OX_STATE_THREAD(gc_lock_depth) >= LOCK_STEP);
    OX_STATE_THREAD(gc_lock_depth) -= LOCK_STEP;
}

bool gc_ptr_on_heap(const void *ptr) {
    for (const area_t *a = first_area(); a != nullptr; a = a->next) {
        if (ptr >= a->gc_pool_start && ptr < a->gc_pool_end) {
            return true;
        }
    }
    return false;
}

bool gc_alloc_possible() { return OX_STATE_MEM(area).gc_pool_start != nullptr; }

size_t gc_get_max_new_split() { return ox_hook_outer_heap_largest_free(); }

namespace {

void info_add_alloc(gc_info_t *info, size_t len) {
    if (len == 1) {
        info->num_1block++;
    } else if (len == 2) {
        info->num_2block++;
    }
    if (len > info->max_block) {
        info->max_block = len;
    }
}

void info_add_area(gc_info_t *info, const area_t *a) {
    size_t blocks = area_blocks(a);
    size_t free_run = 0;
    size_t alloc_len = 0;
    for (size_t b = 0; b < blocks; b++) {
        unsigned state = atb_get(a, b);
        if (state == AT_FREE) {
            info->free++;
            free_run++;
            if (free_run > info->max_free) {
                info->max_free = free_run;
            }
            if (alloc_len != 0) {
                info_add_alloc(info, alloc_len);
                alloc_len = 0;
            }
            continue;
        }
        free_run = 0;
        info->used++;
        if (state == AT_TAIL) {
            alloc_len++;
            continue;
        }
        if (alloc_len != 0) {
            info_add_alloc(info, alloc_len);
        }
        alloc_len = 1;
    }
    if (alloc_len != 0) {
        info_add_alloc(info, alloc_len);
    }
}

}  // namespace

void gc_info(gc_info_t *info) {
    std::memset(info, 0, sizeof(*info));
    for (const area_t *a = first_area(); a != nullptr; a = a->next) {
        info->total += a->gc_pool_end - a->gc_pool_start;
        info_add_area(info, a);
    }
    info->used *= BYTES_PER_BLOCK;
    info->free *= BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}
