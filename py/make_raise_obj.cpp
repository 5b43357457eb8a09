// What a raise statement raises.
#include "py/runtime.h"

// A class is instantiated without arguments; a value that is neither an
// exception class nor an exception instance becomes the TypeError to raise.
ox_obj_t ox_make_raise_obj(ox_obj_t o) {
    if (ox_obj_is_exception_type(o)) {
        o = ox_call_function_n_kw(o, 0, 0, nullptr);
    }
    if (ox_obj_is_exception_instance(o)) {
        return o;
    }
    return ox_obj_new_exception_msg(&ox_type_TypeError, OX_ERROR_TEXT("exceptions must derive from BaseException"));
}
