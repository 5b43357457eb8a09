// The outer heap: a TLSF pool over the RAM after static data, with the C
// library's heap behind it.
//
// A block is given back to whichever allocator it came from, decided by
// address: blocks inside the pool's region go to TLSF, all others (the C
// library's, including those it served when TLSF was full) to free().
//
// The C library's heap is a fixed arena of CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE
// bytes on the board. The port keeps its own blocks there within that figure
// while the pool exists, so a C library with more memory behind it (the
// simulator's, on a PC) runs out where the board's does: a start-up size or a
// heap area the board cannot hold fails instead of being served by the PC.
// Each such block carries its size in a header, which counts too.
#include "supervisor/port_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <zephyr/autoconf.h>
#include <zephyr/linker/linker-defs.h>
#include <zephyr/sys/printk.h>

#include "lib/tlsf/tlsf.h"
#include "py/gc.h"

namespace {

constexpr size_t MIN_REGION_BYTES = 1024;
constexpr size_t TLSF_MAX_SIZE = 0x40000;
constexpr size_t NO_POOL_LARGEST_FREE = 65536;
constexpr size_t LIBC_ARENA_BYTES = CONFIG_COMMON_LIBC_MALLOC_ARENA_SIZE;

// Keeps the C library's alignment (16 bytes on the host) for the block after it.
struct alignas(16) libc_header_t {
    size_t size;  // of the whole block, header included
};

tlsf_t heap = nullptr;
uintptr_t pool_start = 0;
uintptr_t pool_end = 0;
size_t used_bytes = 0;
size_t libc_used_bytes = 0;

bool in_pool(const void *ptr) {
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    return heap != nullptr && p >= pool_start && p < pool_end;
}

void *tlsf_take(size_t size) {
    void *p = tlsf_malloc(heap, size);
    if (p != nullptr) {
        // Counts the size TLSF reports for the block, not the size asked for, so tlsf_give later
        // subtracts a matching number.
        used_bytes += tlsf_block_size(p);
    }
    return p;
}

void tlsf_give(void *ptr) {
    // The size must be read before the free, while the block still belongs to the caller.
    used_bytes -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

// Whether `bytes` more fit the C library's arena, `freed` of its bytes going
// back at the same time.
bool libc_fits(size_t bytes, size_t freed) {
    if (heap == nullptr) {
        return true;  // no pool: the C library has the whole region
    }
    const size_t used = libc_used_bytes - freed;
    return bytes <= LIBC_ARENA_BYTES && used <= LIBC_ARENA_BYTES - bytes;
}

libc_header_t *libc_header(void *ptr) { return static_cast<libc_header_t *>(ptr) - 1; }

void *libc_take(size_t size) {
    if (size > SIZE_MAX - sizeof(libc_header_t) || !libc_fits(size + sizeof(libc_header_t), 0)) {
        return nullptr;
    }
    auto *block = static_cast<libc_header_t *>(std::malloc(size + sizeof(libc_header_t)));
    if (block == nullptr) {
        return nullptr;
    }
    block->size = size + sizeof(libc_header_t);
    libc_used_bytes += block->size;
    return block + 1;
}

void libc_give(void *ptr) {
    libc_header_t *block = libc_header(ptr);
    libc_used_bytes -= block->size;
    std::free(block);
}

void *libc_resize(void *ptr, size_t size) {
    libc_header_t *block = libc_header(ptr);
    const size_t old_size = block->size;
    if (size > SIZE_MAX - sizeof(libc_header_t) || !libc_fits(size + sizeof(libc_header_t), old_size)) {
        return nullptr;
    }
    auto *moved = static_cast<libc_header_t *>(std::realloc(block, size + sizeof(libc_header_t)));
    if (moved == nullptr) {
        return nullptr;
    }
    moved->size = size + sizeof(libc_header_t);
    libc_used_bytes = libc_used_bytes - old_size + moved->size;
    return moved + 1;
}

// A pool block that TLSF cannot grow moves to the C library's heap.
void *move_out_of_pool(void *ptr, size_t size) {
    void *moved = libc_take(size);
    if (moved == nullptr) {
        return nullptr;
    }
    size_t old_size = tlsf_block_size(ptr);
    std::memcpy(moved, ptr, old_size < size ? old_size : size);
    tlsf_give(ptr);
    return moved;
}

}  // namespace

void port_heap_init() {
    uintptr_t start = reinterpret_cast<uintptr_t>(_end);
    uintptr_t end = CONFIG_SRAM_BASE_ADDRESS + uintptr_t(CONFIG_SRAM_SIZE) * 1024;
    // Testing the order first keeps the unsigned subtraction from wrapping to a huge size.
    if (end <= start || end - start < MIN_REGION_BYTES) {
        printk("Skipping region because the linker filled it up.\n");
        return;
    }
    // A trial block shows where the C library's heap lies; if it is inside the region, two
    // allocators would manage the same RAM. A failed trial gives 0, which is below start and
    // counts as outside.
    void *trial = std::malloc(32);
    uintptr_t t = reinterpret_cast<uintptr_t>(trial);
    std::free(trial);
    if (t >= start && t < end) {
        printk("Skipping region because Zephyr malloc is within bounds\n");
        return;
    }
    size_t size = end - start;
    printk("Init heap at %p - %p with size %d\n", reinterpret_cast<void *>(start), reinterpret_cast<void *>(end),
           int(size));
    if (heap == nullptr) {
        heap = tlsf_create_with_pool(reinterpret_cast<void *>(start), size, TLSF_MAX_SIZE);
    } else {
        (void)tlsf_add_pool(heap, reinterpret_cast<void *>(start), size);
    }
    if (heap != nullptr) {
        pool_start = start;
        pool_end = end;
    }
}

void *port_malloc(size_t size, bool) {
    if (heap != nullptr) {
        void *p = tlsf_take(size);
        if (p != nullptr) {
            return p;
        }
    }
    return libc_take(size);
}

void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (in_pool(ptr)) {
        tlsf_give(ptr);
    } else {
        libc_give(ptr);
    }
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (!in_pool(ptr)) {
        if (size == 0) {
            libc_give(ptr);
            return nullptr;
        }
        return libc_resize(ptr, size);
    }
    if (size == 0) {
        tlsf_give(ptr);
        return nullptr;
    }
    size_t old_size = tlsf_block_size(ptr);
    void *p = tlsf_realloc(heap, ptr, size);
    if (p == nullptr) {
        return move_out_of_pool(ptr, size);
    }
    used_bytes += tlsf_block_size(p);
    used_bytes -= old_size;
    return p;
}

size_t port_heap_get_largest_free_size() {
    if (heap == nullptr) {
        return NO_POOL_LARGEST_FREE;
    }
    return tlsf_fit_size(heap, tlsf_largest_free_size(heap));
}

size_t port_heap_get_used_size() { return used_bytes; }

void tavrix_free_obj(ox_obj_t obj) {
    if (obj == ox_const_none) {
        return;
    }
    void *ptr = OX_OBJ_TO_PTR(obj);
    // The collector is asked about the pointer only when gc_alloc_possible agrees; other objects
    // go to port_free, which picks the allocator by address.
    if (gc_alloc_possible() && gc_ptr_on_heap(ptr)) {
        gc_free(ptr);
    } else {
        port_free(ptr);
    }
}
