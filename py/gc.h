// The collected heap.
//
// Invariant: an allocation is a run of 16-byte blocks, one head then tails;
// only a pointer to the exact start of a head block keeps it alive. Roots
// are found in the interpreter state (ox_state.h, from dict_locals through
// vfs_mount_table), the used Python stack, the machine stack from the
// collector's frame up to stack_top, the four words from vfs_mount_table on,
// and the data pointers of queued background callbacks. A fresh object that
// is not yet reachable while something may allocate must sit on the machine
// stack or in one of those roots.
#pragma once

#include <cstddef>
#include <cstdint>

// Flags of gc_alloc.
inline constexpr unsigned GC_ALLOC_FLAG_HAS_FINALISER = 0x01;
inline constexpr unsigned GC_ALLOC_FLAG_DO_NOT_SCAN = 0x02;

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
};

void gc_init(void *start, void *end);
void gc_add(void *start, void *end);
// Sweeps everything (finalisers run) and leaves no collected heap: until the
// next gc_init, gc_alloc_possible() is false and any gc_alloc resets into safe
// mode SAFE_MODE_GC_ALLOC_OUTSIDE_VM (supervisor/safe_mode.h), so nothing is
// ever served from an area the next instance would forget.
void gc_deinit();

void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
size_t gc_nbytes(const void *ptr);

void gc_collect();  // assembled by the supervisor from the parts below
// Sets the collection bit of the lock depth, clears the mark-stack overflow
// flag and marks the interpreter-state roots (gc_collect_state_roots) and the
// used Python stack; the supervisor's gc_collect then adds the machine
// registers and stack (gc_collect_machine_stack), the background-callback
// data and the displays before gc_collect_end. A collection started while
// one is in progress (a finaliser calling gc.collect()) only marks.
void gc_collect_start();
// Marks from every word of the interpreter state from thread.dict_locals
// through vm.vfs_mount_table, the four words from vm.vfs_mount_table on (the
// interned-string chunk among them) and the used Python stack. Marking is
// idempotent, so a second walk of the same roots only costs time.
void gc_collect_state_roots();
// Marks from the callee-saved registers and every machine-stack word from its
// own frame up to stack_top.
void gc_collect_machine_stack();
void gc_collect_root(void **ptrs, size_t count);
void gc_collect_ptr(void *ptr);
// Rescans after a mark-stack overflow, runs the finalisers of unreachable
// objects (allocation is refused meanwhile), sweeps, returns emptied extra
// areas to the outer heap and clears the collection bit.
void gc_collect_end();
// Finalises and frees everything unmarked (all of it outside a collection).
void gc_sweep_all();

// Lock depth: bit 0 while a collection runs; gc_lock/gc_unlock nest above
// it. Allocation answers null while the depth is not 0; freeing still works.
bool gc_is_locked();
// True while a collection (and so any finaliser it runs) is in progress.
bool gc_is_collecting();
void gc_lock();
void gc_unlock();
bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible();
void gc_info(gc_info_t *info);
size_t gc_get_max_new_split();
