// The warning filter. It lives in the thread state and is not reset between
// runs, so a filter set by one program holds for the next ones too.
#include <cstring>

#include "py/ox_state.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "shared-bindings/warnings/__init__.h"

namespace {

// The exception is made by calling the category with the text, as a raise
// statement would, so categories defined in Python work as built-in ones do.
[[noreturn]] void raise_warning(const ox_obj_type_t *category, const char *message) {
    ox_obj_t text = ox_obj_new_str(message, strlen(message));
    nlr_raise(ox_make_raise_obj(ox_call_function_1(OX_OBJ_FROM_PTR(category), text)));
}

}  // namespace

void common_hal_warnings_warn(const char *message, const ox_obj_type_t *category) {
    switch (OX_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR:
            raise_warning(category, message);
        default:
            ox_printf(&ox_plat_print, "%q: %s\n", category->name, message);
    }
}

void common_hal_warnings_simplefilter(const char *action) {
    if (strcmp(action, "error") == 0) {
        OX_STATE_THREAD(warnings_action) = WARNINGS_ERROR;
    } else if (strcmp(action, "ignore") == 0) {
        OX_STATE_THREAD(warnings_action) = WARNINGS_IGNORE;
    } else if (strcmp(action, "always") == 0) {
        OX_STATE_THREAD(warnings_action) = WARNINGS_ALWAYS;
    } else {
        nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
    }
}
