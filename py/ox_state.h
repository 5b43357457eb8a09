// The interpreter's global state, rebuilt by ox_init for every run.
//
// Invariant: the collector treats every word from thread.dict_locals through
// vm.vfs_mount_table as a root, and also the four words starting at
// vm.vfs_mount_table (which include the interned-string chunk). Fields that
// hold heap pointers therefore live inside that range; plain counters and
// bounds live outside it. Each field belongs to the subsystem that uses it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/ox_config.h"
#include "py/qstr.h"

struct ox_state_mem_area_t {
    ox_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};
static_assert(sizeof(ox_state_mem_area_t) == 36);

struct ox_state_mem_t {
    ox_state_mem_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[OX_GC_MARK_STACK_ENTRIES];
    ox_state_mem_area_t *gc_area_stack[OX_GC_MARK_STACK_ENTRIES];
    uint16_t gc_auto_collect_enabled;
    ox_state_mem_area_t *gc_last_free_area;
};

// The one process-wide warning filter (warnings.simplefilter). Only the
// first four values are ever set.
enum warnings_action_t : uint8_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

struct ox_state_thread_t {
    // Not roots.
    char *stack_top;
    size_t stack_limit;
    // The deepest point a depth check has seen since the dead stack was last
    // cleared (null: none yet).
    char *stack_low;
    uint16_t gc_lock_depth;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    // Kept across runs: ox_init leaves it as the last program set it.
    warnings_action_t warnings_action;

    // Roots start here.
    ox_obj_dict_t *dict_locals;
    ox_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Set by the console's receive interrupt and the reload request; read and
    // cleared with interrupts off. One word, written in one store.
    std::atomic<ox_obj_t> ox_pending_exception;
    // The value carried by the last exhausted iterator, or null; lives only
    // between the exhausted next-item call and its reader.
    ox_obj_t stop_iteration_arg;
};

inline constexpr size_t OX_READLINE_HIST_SIZE = 8;

struct ox_state_vm_t {
    // Interned strings: the newest pool, where lookups start.
    const qstr_pool_t *last_pool;

    // Preallocated exceptions.
    ox_obj_exception_t ox_emergency_exception_obj;
    ox_obj_traceback_t ox_emergency_traceback_obj;
    ox_obj_exception_t ox_kbd_exception;
    ox_obj_exception_t ox_reload_exception;
    // What generator close() throws, re-initialised for every close. It
    // collects a traceback and a context in the heap while it travels, so it
    // must be a root.
    ox_obj_exception_t ox_static_GeneratorExit_obj;

    // Modules and namespaces.
    ox_obj_dict_t ox_loaded_modules_dict;
    ox_obj_dict_t dict_main;
    ox_obj_t builtins_override;
    // The optimisation level (0 after start-up).
    ox_int_t ox_optimise_value;

    // Prompt history.
    const char *readline_hist[OX_READLINE_HIST_SIZE];

    // sys state.
    ox_obj_t sys_path;
    ox_obj_t sys_argv;
    ox_obj_t sys_exitfunc;

    // The current directory, absolute, in an unscanned heap block; null
    // until first needed (then "/").
    char *cwd_path;
    // Mounted volumes: the current volume, then the head of the mount table.
    struct ox_vfs_mount_t *vfs_cur;
    struct ox_vfs_mount_t *vfs_mount_table;  // last word of the main root range

    // The interned-string chunk is rooted through the four words that start
    // at vfs_mount_table.
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
};

struct ox_state_ctx_t {
    ox_state_thread_t thread;
    ox_state_vm_t vm;
    ox_state_mem_t mem;
};

extern ox_state_ctx_t ox_state_ctx;

#define OX_STATE_THREAD(x) (ox_state_ctx.thread.x)
#define OX_STATE_VM(x) (ox_state_ctx.vm.x)
#define OX_STATE_MEM(x) (ox_state_ctx.mem.x)
