// Printing exceptions: the exception's own text, and the full report with
// chained exceptions and traceback lines.
#include "py/errno_text.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/ox_config.h"
#include "py/ox_state.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// OSError(errno[, text]) with a known errno prints "[Errno n] text[: arg]".
bool print_os_error(const ox_print_t *print, const ox_obj_exception_t *exc) {
    size_t n = exc->args->len;
    if (exc->base.type != &ox_type_OSError || n < 1 || n > 2) {
        return false;
    }
    char buf[32];
    const char *text = ox_common_errno_to_str(exc->args->items[0], buf, sizeof(buf));
    if (text == nullptr) {
        return false;
    }
    ox_cprintf(print, OX_ERROR_TEXT("[Errno %d] %s"),
               static_cast<int>(OX_OBJ_SMALL_INT_VALUE(exc->args->items[0])), text);
    if (n == 2) {
        ox_print_str(print, ": ");
        ox_obj_print_helper(print, exc->args->items[1], PRINT_STR);
    }
    return true;
}

}  // namespace

void ox_obj_exception_print(const ox_print_t *print, ox_obj_t o_in, ox_print_kind_t kind) {
    const auto *exc = OX_OBJ_TO_PTR<const ox_obj_exception_t>(o_in);
    unsigned k = kind & ~unsigned(PRINT_EXC_SUBCLASS);
    // A Python subclass's printer has already written the class name.
    bool name_written = (kind & PRINT_EXC_SUBCLASS) != 0;
    if (!name_written && (k == PRINT_REPR || k == PRINT_EXC)) {
        ox_print_str(print, qstr_str(exc->base.type->name));
    }
    if (k == PRINT_EXC) {
        ox_print_str(print, ": ");
    }
    if (k == PRINT_STR || k == PRINT_EXC) {
        if (exc->args->len == 0 || print_os_error(print, exc)) {
            return;
        }
        if (exc->args->len == 1) {
            ox_obj_print_helper(print, exc->args->items[0], PRINT_STR);
            return;
        }
    }
    ox_obj_print_helper(print, OX_OBJ_FROM_PTR(exc->args), PRINT_REPR);
}

// ---------------------------------------------------------------------------
// The full report.

namespace {

ox_obj_t load_attr_quietly(ox_obj_t o, qstr attr) {
    ox_obj_t dest[2];
    ox_load_method_protected(o, attr, dest, true);
    return dest[0];
}

// Clears the cycle mark even when printing the chained exception raises.
struct unmark_node_t {
    nlr_jump_callback_node_t callback;
    ox_obj_exception_t *exc;
};

void unmark_callback(void *ctx) { static_cast<unmark_node_t *>(ctx)->exc->marked = false; }

void print_chained(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    ox_obj_t chained = OX_OBJ_NULL;
    ox_rom_error_text_t joining = nullptr;
    if (!ox_obj_exception_get_native(exc)->suppress_context) {
        chained = load_attr_quietly(exc, OX_QSTR___context__);
        joining = OX_ERROR_TEXT("During handling of the above exception, another exception occurred:");
    }
    if (chained == OX_OBJ_NULL || chained == ox_const_none) {
        chained = load_attr_quietly(exc, OX_QSTR___cause__);
        joining = OX_ERROR_TEXT("The above exception was the direct cause of the following exception:");
    }
    if (chained == OX_OBJ_NULL || !ox_obj_is_exception_instance(chained)) {
        return;
    }
    // Each chained exception is printed one level deeper on the machine
    // stack, and a report must not raise: a chain too long for the stack is
    // cut here, keeping room below for printing the exceptions already begun.
    if (ox_stack_usage() + 2 * OX_CSTACK_MARGIN >= OX_STATE_THREAD(stack_limit)) {
        return;
    }
    unmark_node_t node;
    node.exc = ox_obj_exception_get_native(chained);
    if (node.exc->marked) {
        return;  // already being printed further out: a cycle
    }
    node.exc->marked = true;
    nlr_push_jump_callback(&node.callback, unmark_callback);
    ox_obj_print_exception_with_limit(print, chained, limit);
    nlr_pop_jump_callback(true);
    ox_print_str(print, "\n");
    ox_cprintf(print, joining);
    ox_print_str(print, "\n\n");
}

void print_traceback_entry(const ox_print_t *print, const size_t *entry) {
    ox_cprintf(print, OX_ERROR_TEXT("  File \"%q\", line %d"), static_cast<qstr>(entry[0]),
               static_cast<int>(entry[1]));
    if (entry[2] == OX_QSTR_NULL) {
        ox_print_str(print, "\n");
    } else {
        ox_cprintf(print, OX_ERROR_TEXT(", in %q\r\n"), static_cast<qstr>(entry[2]));
    }
}

// Entries are stored innermost first and printed outermost first. A positive
// limit keeps the outermost entries, a negative one the innermost.
void print_traceback(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    size_t n_words = 0;
    size_t *values = nullptr;
    ox_obj_exception_get_traceback(exc, &n_words, &values);
    if (n_words == 0) {
        return;
    }
    ox_cprintf(print, OX_ERROR_TEXT("Traceback (most recent call last):\r\n"));
    size_t count = n_words / 3;
    size_t hi = count;  // print entries hi - 1 down to lo
    size_t lo = 0;
    if (limit > 0) {
        size_t keep = static_cast<size_t>(limit) < count ? static_cast<size_t>(limit) : count;
        lo = count - keep;
    } else if (limit < 0) {
        size_t keep = size_t(0) - static_cast<size_t>(limit);  // no overflow at the minimum
        hi = keep < count ? keep : count;
    }
    for (size_t i = hi; i-- > lo;) {
        print_traceback_entry(print, values + 3 * i);
    }
}

}  // namespace

void ox_obj_print_exception_with_limit(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    if (ox_obj_is_exception_instance(exc)) {
        print_chained(print, exc, limit);
        print_traceback(print, exc, limit);
    }
    ox_obj_print_helper(print, exc, PRINT_EXC);
    ox_print_str(print, "\n");
}

void ox_obj_print_exception_unchained(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    if (ox_obj_is_exception_instance(exc)) {
        print_traceback(print, exc, limit);
    }
    ox_obj_print_helper(print, exc, PRINT_EXC);
    ox_print_str(print, "\n");
}

void ox_obj_print_exception(const ox_print_t *print, ox_obj_t exc) {
    ox_obj_print_exception_with_limit(print, exc, 0);
}
