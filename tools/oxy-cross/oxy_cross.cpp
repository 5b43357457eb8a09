// oxy-cross: compiles a Python source file on the host into a precompiled
// (".oxy") module with the firmware's own lexer, parser and compiler, so the
// board can import it without compiling.
//
//     oxy-cross [-o OUTPUT] [-s SOURCE_NAME] FILE.py
//
// OUTPUT defaults to FILE with ".oxy" in place of ".py"; SOURCE_NAME (the
// file name tracebacks show) defaults to FILE as given. A compile error is
// printed as the board would print it, and the exit status is 1. Before
// writing, the file is loaded back with the board's loader and must give the
// same code: a file the board would refuse is never written (status 3).
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "oxy_save.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/print.h"
#include "py/reader.h"
#include "py/runtime.h"

namespace {

// The host has room to spare: a compilation that fits the board fits here.
constexpr size_t kHeapBytes = 4 * 1024 * 1024;
constexpr size_t kPystackBytes = 16 * 1024;
constexpr size_t kStackLimit = 512 * 1024;
alignas(16) uint8_t heap[kHeapBytes];
alignas(16) uint8_t pystack[kPystackBytes];

// Both live outside every frame a raise can skip.
std::string source_text;
std::string output;

struct options_t {
    const char *input = nullptr;
    const char *output = nullptr;
    const char *source_name = nullptr;
};

int usage() {
    std::fprintf(stderr, "usage: oxy-cross [-o OUTPUT] [-s SOURCE_NAME] FILE.py\n");
    return 2;
}

bool parse_options(int argc, char **argv, options_t *opts) {
    for (int i = 1; i < argc; i++) {
        if ((std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "-s") == 0) && i + 1 < argc) {
            (argv[i][1] == 'o' ? opts->output : opts->source_name) = argv[i + 1];
            i++;
        } else if (argv[i][0] == '-' || opts->input != nullptr) {
            return false;
        } else {
            opts->input = argv[i];
        }
    }
    return opts->input != nullptr;
}

bool read_file(const char *path, std::string *out) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out->append(buf, n);
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string default_output(const char *input) {
    std::string out = input;
    if (out.size() > 3 && out.compare(out.size() - 3, 3, ".py") == 0) {
        out.resize(out.size() - 3);
    }
    return out + ".oxy";
}

void *stack_top() {
    pthread_attr_t attr;
    void *low = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(low) + size;
}

// Loads the written file back as the board would.
bool loads_back(const ox_compiled_module_t *compiled) {
    ox_reader_t reader;
    ox_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(output.data()), output.size(), 0);
    ox_compiled_module_t loaded;
    loaded.context = ox_obj_malloc<ox_module_context_t>(&ox_type_module);
    loaded.context->module.globals = compiled->context->module.globals;
    ox_raw_code_load(&reader, &loaded);
    return oxy_same_raw_code(compiled->rc, loaded.rc);
}

// Answers false when the written file does not load back to the same code.
bool compile_to_output(qstr source_name) {
    ox_lexer_t *lex = ox_lexer_new_from_str_len(source_name, source_text.data(), source_text.size(), 0);
    ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
    ox_compiled_module_t cm;
    cm.context = ox_obj_malloc<ox_module_context_t>(&ox_type_module);
    cm.context->module.globals = OX_STATE_THREAD(dict_globals);
    cm.rc = ox_compile_to_raw_code(&tree, source_name, false, cm.context);
    oxy_save(&cm, &output);
    return loads_back(&cm);
}

// The board's console ends lines with CR LF; on the host they end with LF.
void print_stderr_strn(void *, const char *str, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (str[i] != '\r') {
            std::fputc(str[i], stderr);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    options_t opts;
    if (!parse_options(argc, argv, &opts)) {
        return usage();
    }
    if (!read_file(opts.input, &source_text)) {
        std::fprintf(stderr, "oxy-cross: can't read %s\n", opts.input);
        return 1;
    }
    ox_stack_set_top(stack_top());
    ox_stack_set_limit(kStackLimit);
    ox_pystack_init(pystack, pystack + sizeof pystack);
    gc_init(heap, heap + sizeof heap);
    ox_init();
    int status = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (!compile_to_output(qstr_from_str(opts.source_name != nullptr ? opts.source_name : opts.input))) {
            std::fprintf(stderr, "oxy-cross: %s: the written file does not load back to the same code\n", opts.input);
            status = 3;
        }
        nlr_pop();
    } else {
        ox_print_t err = {nullptr, print_stderr_strn};
        ox_obj_print_exception(&err, nlr.ret_val);
        status = 1;
    }
    ox_deinit();
    if (status != 0) {
        return status;
    }
    const std::string out_path = opts.output != nullptr ? opts.output : default_output(opts.input);
    FILE *f = std::fopen(out_path.c_str(), "wb");
    if (f == nullptr || std::fwrite(output.data(), 1, output.size(), f) != output.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "oxy-cross: can't write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
