// The built-in namespace, the built-in functions and the core built-in
// modules.
//
// Invariant: every object declared here is a constant record; the builtins
// module's globals ox_module_builtins_globals are a constant dictionary whose
// first entry is __name__, and name lookup reaches a built-in through it
// without allocating (after the override dictionary in the interpreter state,
// which holds every assignment to an attribute of `builtins`).
#pragma once

#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"

// The builtins namespace.
extern const ox_obj_dict_t ox_module_builtins_globals;
extern const ox_obj_module_t ox_module_builtins;
// The override dictionary, made with one slot on first use.
ox_obj_dict_t *ox_module_builtins_override_dict();

// __import__(name, globals=None, locals=None, fromlist=None, level=0).
ox_obj_t ox_builtin___import___default(size_t n_args, const ox_obj_t *args);
extern const ox_obj_fun_builtin_var_t ox_builtin___import___obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin___repl_print___obj;

// Built-in functions (modbuiltins.cpp, builtinevex.cpp, builtinhelp.cpp).
extern const ox_obj_fun_builtin_fixed_t ox_builtin_abs_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_all_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_any_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_bin_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_callable_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_chr_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_compile_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_delattr_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_dir_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_divmod_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_eval_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_exec_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_getattr_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_setattr_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_globals_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_hasattr_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_hash_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_help_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_hex_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_id_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_input_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_isinstance_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_issubclass_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_iter_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_len_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_locals_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_max_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_min_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_next_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_oct_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_open_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_ord_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_pow_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_print_obj;
extern const ox_obj_fun_builtin_fixed_t ox_builtin_repr_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_round_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_sorted_obj;
extern const ox_obj_fun_builtin_var_t ox_builtin_sum_obj;

// Entry points of the evaluating built-ins and help, for direct callers.
ox_obj_t ox_builtin_compile(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_builtin_eval(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_builtin_exec(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_builtin_help(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_is_subclass(ox_obj_t object, ox_obj_t classinfo);

// Core built-in modules.
extern const ox_obj_module_t ox_module_sys;
extern const ox_obj_module_t ox_module_gc;
extern const ox_obj_module_t ox_module_errno;
extern const ox_obj_module_t ox_module_ostrin;
extern const ox_obj_module_t ox_module___future__;
extern const ox_obj_module_t ox_module___main__;
extern const ox_obj_module_t ox_module_math;
extern const ox_obj_module_t ox_module_array;
extern const ox_obj_module_t ox_module_struct;
extern const ox_obj_module_t ox_module_json;
extern const ox_obj_module_t ox_module_msgpack;
extern const ox_obj_module_t ox_module_displayio;
extern const ox_obj_module_t ox_module_busdisplay;
extern const ox_obj_module_t ox_module_fourwire;
extern const ox_obj_module_t ox_module_i2cdisplaybus;
extern const ox_obj_module_t ox_module_supervisor;
extern const ox_obj_module_t ox_module_collections;
extern const ox_obj_module_t ox_module_io;
extern const ox_obj_module_t ox_module_traceback;
extern const ox_obj_module_t ox_module_os;
extern const ox_obj_module_t ox_module_storage;
extern const ox_obj_module_t ox_module_usb_cdc;
extern const ox_obj_module_t ox_module_board;
extern const ox_obj_module_t ox_module_microcontroller;
extern const ox_obj_module_t ox_module_digitalio;
extern const ox_obj_module_t ox_module_nvm;
extern const ox_obj_module_t ox_module_time;
extern const ox_obj_module_t ox_module_random;
extern const ox_obj_module_t ox_module_rainbowio;
extern const ox_obj_module_t ox_module_busio;
extern const ox_obj_module_t ox_module_orvane_bus_device;
extern const ox_obj_module_t ox_module_rotaryio;
extern const ox_obj_module_t ox_module_zlib;
extern const ox_obj_module_t ox_module_gifio;
extern const ox_obj_module_t ox_module_jpegio;
extern const ox_obj_module_t ox_module_aesio;
extern const ox_obj_module_t ox_module_hashlib;
extern const ox_obj_module_t ox_module_warnings;
extern const ox_obj_module_t ox_module_getpass;
extern const ox_obj_module_t ox_module_sdcardio;
extern const ox_obj_module_t ox_module_tilepalettemapper;

// sys's attributes outside its constant globals (path, argv, version); the
// same contract as a module attribute handler for names it does not own:
// dest is left untouched.
void ox_module_sys_attr(qstr attr, ox_obj_t *dest);

// The errno module's name table (number -> name), shared with the OSError
// texts.
extern const ox_obj_dict_t ox_errno_errorcode_dict;

// The console stream objects: sys.stdin (file number 0), sys.stdout (1) and
// sys.stderr (2); supplied with the console.
struct ox_obj_stdio_t {
    ox_obj_base_t base;
    int fd;
};
extern "C" const ox_obj_type_t stdio_obj_type;
extern const ox_obj_stdio_t ox_sys_stdin_obj;
extern const ox_obj_stdio_t ox_sys_stdout_obj;
extern const ox_obj_stdio_t ox_sys_stderr_obj;
