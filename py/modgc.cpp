// The gc module: the collector's switches and counters.
#include "py/builtin.h"
#include "py/gc.h"
#include "py/ox_state.h"

namespace {

// Gives Python programs control of the garbage collector: a forced collection, a switch for
// automatic collection, and byte counts of heap use. The switch is one flag in the memory state,
// shared by enable, disable and isenabled, while the two counters take a fresh gc_info snapshot on
// each call.
ox_obj_t gc_collect_fun() {
    gc_collect();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

ox_obj_t gc_disable() {
    // Only the flag changes. gc_collect_fun does not consult it, so a program can still request a
    // collection itself.
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable);

ox_obj_t gc_enable() {
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable);

ox_obj_t gc_isenabled() { return ox_obj_new_bool(OX_STATE_MEM(gc_auto_collect_enabled) != 0); }
OX_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled);

// Free bytes of the collected heap, plus the largest area the collector
// could still add from the outer heap.
ox_obj_t gc_mem_free() {
    gc_info_t info;
    gc_info(&info);
    // With 3000 bytes free and 5000 that could be added, the answer is 8000.
    return ox_obj_new_int_from_uint(info.free + info.max_new_split);
}
OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free);

ox_obj_t gc_mem_alloc() {
    gc_info_t info;
    gc_info(&info);
    return ox_obj_new_int_from_uint(info.used);
}
OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc);

const ox_rom_map_elem_t gc_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_gc)},
    {OX_ROM_QSTR(OX_QSTR_collect), OX_ROM_PTR(&gc_collect_obj)},
    {OX_ROM_QSTR(OX_QSTR_disable), OX_ROM_PTR(&gc_disable_obj)},
    {OX_ROM_QSTR(OX_QSTR_enable), OX_ROM_PTR(&gc_enable_obj)},
    {OX_ROM_QSTR(OX_QSTR_isenabled), OX_ROM_PTR(&gc_isenabled_obj)},
    {OX_ROM_QSTR(OX_QSTR_mem_free), OX_ROM_PTR(&gc_mem_free_obj)},
    {OX_ROM_QSTR(OX_QSTR_mem_alloc), OX_ROM_PTR(&gc_mem_alloc_obj)},
};
OX_DEFINE_CONST_DICT(gc_globals, gc_globals_table);

}  // namespace

OX_DEFINE_CONST_MODULE(ox_module_gc, gc_globals);
