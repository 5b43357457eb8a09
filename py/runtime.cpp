// The life cycle of an interpreter instance's runtime state.
#include "py/runtime.h"

#include "py/map.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/ox_state.h"

namespace {

void init_preallocated_exceptions() {
    // The emergency pair only has to be well formed until its first use;
    // each use re-initialises it for the exception it stands in for.
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_emergency_exception_obj), &ox_type_MemoryError);
    ox_obj_traceback_t *tb = &OX_STATE_VM(ox_emergency_traceback_obj);
    tb->base.type = &ox_type_traceback;
    tb->alloc = 0;
    tb->len = 0;
    tb->data = nullptr;
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_kbd_exception), &ox_type_KeyboardInterrupt);
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_reload_exception), &ox_type_ReloadException);
    // Left from an earlier run it would hold pointers into that run's heap.
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_static_GeneratorExit_obj), &ox_type_GeneratorExit);
}

void init_namespaces() {
    ox_obj_dict_init(&OX_STATE_VM(ox_loaded_modules_dict), 3);
    ox_obj_dict_init(&OX_STATE_VM(dict_main), 1);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)), OX_OBJ_NEW_QSTR(OX_QSTR___name__),
                      OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    OX_STATE_THREAD(dict_locals) = &OX_STATE_VM(dict_main);
    OX_STATE_THREAD(dict_globals) = &OX_STATE_VM(dict_main);
    OX_STATE_VM(builtins_override) = OX_OBJ_NULL;
}

void init_sys_state() {
    // The supervisor appends the drive's entries to sys.path.
    ox_obj_t empty_path = OX_OBJ_NEW_QSTR(OX_QSTR_);
    OX_STATE_VM(sys_path) = ox_obj_new_list(1, &empty_path);
    OX_STATE_VM(sys_argv) = ox_obj_new_list(0, nullptr);
    OX_STATE_VM(sys_exitfunc) = OX_OBJ_NULL;
}

}  // namespace

// Called at the start of every run, after the collected heap and the Python
// stack exist. Nothing of an earlier run survives: its heap is gone.
void ox_init() {
    qstr_init();
    OX_STATE_THREAD(ox_pending_exception).store(OX_OBJ_NULL);
    OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    init_preallocated_exceptions();
    OX_STATE_VM(ox_optimise_value) = 0;
    OX_STATE_VM(cwd_path) = nullptr;  // it lived in the previous heap
    init_namespaces();
    init_sys_state();
}

// The heap that holds the instance's objects is discarded as a whole.
void ox_deinit() {}
