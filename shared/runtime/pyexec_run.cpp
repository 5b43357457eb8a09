// The executor: one source from text, file or byte reader through lexer,
// parser and compiler to a run, the report of an uncaught exception, and the
// result code the supervisor acts on.
//
// Ordering: the interrupt character is armed only around the call of the
// compiled code, never while compiling; an interrupt that arrives as the
// code returns is still raised inside the handler, so it is reported as an
// interrupt rather than lost.
#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objint.h"
#include "py/ox_hal.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared/runtime/pyexec.h"

namespace {

constexpr int CHAR_CTRL_C = 0x03;
constexpr int SOURCE_BITS = EXEC_FLAG_SOURCE_IS_VSTR | EXEC_FLAG_SOURCE_IS_FILENAME | EXEC_FLAG_SOURCE_IS_READER;

// Where the program text comes from: a source of the flags, or named text.
struct exec_source_t {
    const void *source;
    const char *name;  // named text only
    size_t len;        // named text only
};

ox_lexer_t *make_lexer(const exec_source_t &src, int exec_flags) {
    switch (exec_flags & SOURCE_BITS) {
        case EXEC_FLAG_SOURCE_IS_VSTR: {
            const auto *text = static_cast<const vstr_t *>(src.source);
            return ox_lexer_new_from_str_len(OX_QSTR__lt_stdin_gt_, text->buf, text->len, 0);
        }
        case EXEC_FLAG_SOURCE_IS_FILENAME:
            return ox_lexer_new_from_file(qstr_from_str(static_cast<const char *>(src.source)));
        case EXEC_FLAG_SOURCE_IS_READER:
            return ox_lexer_new(OX_QSTR__lt_stdin_gt_, *static_cast<const ox_reader_t *>(src.source));
        default:
            return ox_lexer_new_from_str_len(qstr_from_str(src.name), static_cast<const char *>(src.source),
                                             src.len, 0);
    }
}

void write_eof_marker(int exec_flags) {
    if ((exec_flags & EXEC_FLAG_PRINT_EOF) != 0) {
        ox_hal_stdout_tx_strn("\x04", 1);
    }
}

void run(const exec_source_t &src, ox_parse_input_kind_t input_kind, int exec_flags) {
    ox_lexer_t *lex = make_lexer(src, exec_flags);
    qstr source_name = lex->source_name;
    if (input_kind == OX_PARSE_FILE_INPUT) {
        ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(OX_QSTR___file__),
                          OX_OBJ_NEW_QSTR(source_name));
    }
    ox_parse_tree_t tree = ox_parse(lex, input_kind);
    ox_obj_t module_fun = ox_compile(&tree, source_name, (exec_flags & EXEC_FLAG_ALLOW_DEBUGGING) != 0);
    if (input_kind == OX_PARSE_FILE_INPUT) {
        // The parser's and compiler's memory goes back before the program runs.
        gc_collect();
    }
    if ((exec_flags & EXEC_FLAG_NO_INTERRUPT) == 0) {
        ox_hal_set_interrupt_char(CHAR_CTRL_C);
    }
    ox_call_function_0(module_fun);
    ox_hal_set_interrupt_char(-1);
    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

// The exit value of a SystemExit: None is 0, an integer its low 8 bits (so
// that it can never read as another flag of the result code); anything else
// is printed and counts as 1.
int system_exit_value(ox_obj_t exc) {
    ox_obj_t value = ox_obj_exception_get_value(exc);
    if (value == ox_const_none) {
        return 0;
    }
    if (ox_obj_is_int(value)) {
        return int(ox_obj_int_get_truncated(value) & 0xFF);
    }
    ox_obj_print_helper(&ox_plat_print, value, PRINT_STR);
    ox_print_str(&ox_plat_print, "\n");
    return 1;
}

int classify_exception(ox_obj_t exc) {
    if (ox_obj_exception_match(exc, &ox_type_SystemExit)) {
        return PYEXEC_FORCED_EXIT | system_exit_value(exc);
    }
    if (exc == OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))) {
        return PYEXEC_RELOAD;
    }
    ox_obj_print_exception(&ox_plat_print, exc);
    if (ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt)) {
        return PYEXEC_KEYBOARD_INTERRUPT;
    }
    return PYEXEC_EXCEPTION;
}

// Reporting an exception may itself raise (a str() that fails, no memory);
// the run then counts as an uncaught exception.
int report_exception(ox_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int ret = classify_exception(exc);
        nlr_pop();
        return ret;
    }
    return PYEXEC_EXCEPTION;
}

void fill_result(pyexec_result_t *result, int ret, ox_obj_t exc) {
    result->return_code = ret;
    if (ret == PYEXEC_NORMAL_EXIT) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (!ox_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        result->exception_line = int(values[1]);
        std::strncpy(result->exception_filename, qstr_str(values[0]), PYEXEC_FILENAME_MAX);
        result->exception_filename[PYEXEC_FILENAME_MAX] = '\0';
    }
}

int execute(const exec_source_t &src, ox_parse_input_kind_t input_kind, int exec_flags, pyexec_result_t *result) {
    int ret;
    ox_obj_t exc = OX_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run(src, input_kind, exec_flags);
        nlr_pop();
        write_eof_marker(exec_flags);
        ret = PYEXEC_NORMAL_EXIT;
    } else {
        exc = nlr.ret_val;
        ox_hal_set_interrupt_char(-1);
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if ((exec_flags & SOURCE_BITS) == EXEC_FLAG_SOURCE_IS_READER) {
            const auto *reader = static_cast<const ox_reader_t *>(src.source);
            reader->close(reader->data);
        }
        write_eof_marker(exec_flags);
        ret = report_exception(exc);
    }
    if (result != nullptr) {
        fill_result(result, ret, exc);
    }
    write_eof_marker(exec_flags);
    return ret;
}

}  // namespace

int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result) {
    return execute(exec_source_t{source, nullptr, 0}, input_kind, exec_flags, result);
}

int pyexec_text(const char *source_name, const char *text, size_t len, pyexec_result_t *result) {
    return execute(exec_source_t{text, source_name, len}, OX_PARSE_FILE_INPUT, 0, result);
}
