// The execution status for the status bar.
#include "supervisor/execution_status.h"

#include <cstdio>

#include "py/obj.h"
#include "py/qstr.h"
#include "supervisor/serial.h"

// Line -1 and no exception make the status read "Done" until a program has run.
pyexec_result_t supervisor_exec_result = {0, OX_OBJ_NULL, -1, {0}};

namespace {

// Only the pointer is kept, so the caller's string must stay valid until the name is replaced or
// cleared.
const char *executing_file = nullptr;

bool ended_with_exception(const pyexec_result_t &r) {
    return r.return_code == PYEXEC_EXCEPTION || r.return_code == PYEXEC_KEYBOARD_INTERRUPT;
}

}  // namespace

void supervisor_set_executing_file(const char *name) { executing_file = name; }

const char *supervisor_executing_file() { return executing_file; }

void supervisor_execution_status() {
    const pyexec_result_t &r = supervisor_exec_result;
    // A running file hides the previous result. Otherwise the exception must be non-null, since
    // its type is read below.
    if (executing_file != nullptr) {
        serial_write(executing_file);
    } else if (ended_with_exception(r) && r.exception_line > 0 && r.exception != OX_OBJ_NULL) {
        char line[16];
        std::snprintf(line, sizeof line, "%d@", int(r.exception_line));
        serial_write(line);
        serial_write(r.exception_filename);
        serial_write(" ");
        serial_write(qstr_str(ox_obj_get_type(r.exception)->name));
    } else {
        serial_write("Done");
    }
}
