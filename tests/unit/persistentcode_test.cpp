// Precompiled module files: what the writer of the host compiler produces
// loads back to the same tables and function data and runs to the same
// result; the loader refuses every malformed header, entry and raw code
// with its message; truncated and mutated files raise and never crash, and
// the reader is closed exactly once however loading ends.

#include <cstring>
#include <string>
#include <vector>

#include "oxy_save.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objstr.h"
#include "py/ox_state.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "vm_fixture.h"

namespace {

// A memory reader that counts how often it is closed.
struct counting_reader_t {
    const uint8_t *cur;
    const uint8_t *end;
    // A count rather than a flag, so a second close shows up as 2 instead of passing as closed.
    int closes;
};

// At the end the cursor stays put, so each further read answers OX_READER_EOF again. The loader
// sees a cut file simply as input that stops.
uintptr_t counting_readbyte(void *data) {
    auto *r = static_cast<counting_reader_t *>(data);
    return r->cur < r->end ? *r->cur++ : OX_READER_EOF;
}

void counting_close(void *data) { static_cast<counting_reader_t *>(data)->closes++; }

// Held outside every frame a raise can skip.
std::string saved_file;

// compile and save make a file, load reads one back, and run executes either module. These helpers
// are static, so the lambdas given to vm_catch can call them without a fixture object.
class PersistentCodeTest : public VmTest {
protected:
    // Compiles src under a fresh globals dict; the module's code.
    static ox_compiled_module_t compile(const char *src) {
        ox_obj_t globals = ox_obj_new_dict(0);
        OX_STATE_THREAD(dict_globals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals);
        ox_compiled_module_t cm;
        cm.context = ox_obj_malloc<ox_module_context_t>(&ox_type_module);
        cm.context->module.globals = OX_OBJ_TO_PTR<ox_obj_dict_t>(globals);
        // This name becomes entry 0 of the saved string table, and the header test expects its
        // bytes at offset 6, so the two have to change together.
        qstr file = qstr_from_str("m.py");
        ox_lexer_t *lex = ox_lexer_new_from_str_len(file, src, std::strlen(src), 0);
        ox_parse_tree_t tree = ox_parse(lex, OX_PARSE_FILE_INPUT);
        cm.rc = ox_compile_to_raw_code(&tree, file, false, cm.context);
        return cm;
    }

    // Loads `file` into a module context with a fresh globals dict.
    static ox_compiled_module_t load(const std::string &file, int *closes = nullptr) {
        ox_compiled_module_t cm;
        cm.context = ox_obj_malloc<ox_module_context_t>(&ox_type_module);
        cm.context->module.globals = OX_OBJ_TO_PTR<ox_obj_dict_t>(ox_obj_new_dict(0));
        cm.rc = nullptr;
        counting_reader_t data = {reinterpret_cast<const uint8_t *>(file.data()),
                                  reinterpret_cast<const uint8_t *>(file.data()) + file.size(), 0};
        ox_reader_t reader = {&data, counting_readbyte, counting_close};
        nlr_buf_t nlr;
        // The loader's raise is caught here only to copy the close count out of this frame, then
        // passed on unchanged. Without this handler the jump would go straight to vm_catch and the
        // caller's count would stay 0 for every refused file.
        if (nlr_push(&nlr) == 0) {
            ox_raw_code_load(&reader, &cm);
            nlr_pop();
        } else {
            if (closes != nullptr) {
                *closes = data.closes;
            }
            nlr_jump(nlr.ret_val);
        }
        if (closes != nullptr) {
            *closes = data.closes;
        }
        return cm;
    }

    // Runs the module's code in its own globals and answers repr(result).
    static std::string run(const ox_compiled_module_t &cm) {
        ox_obj_dict_t *globals = cm.context->module.globals;
        OX_STATE_THREAD(dict_globals) = globals;
        // Module code runs with its locals and globals in one dict, so what STORE_NAME stores
        // lands where the lookup of result below searches.
        OX_STATE_THREAD(dict_locals) = globals;
        ox_call_function_0(ox_make_function_from_proto_fun(cm.rc, cm.context, nullptr));
        // A plain lookup that answers null when the name is absent. The "jump over the store" case
        // relies on this: its module loads and runs but never assigns result.
        ox_map_elem_t *e = ox_map_lookup(&globals->map, OX_OBJ_NEW_QSTR(qstr_from_str("result")), OX_MAP_LOOKUP);
        return e == nullptr ? "<no result>" : vm_print_to_string(e->value, PRINT_REPR);
    }

    static void save(const ox_compiled_module_t &cm) {
        // saved_file is shared by all saves, so it is emptied first and holds just the module
        // written last. Callers that save again copy it before.
        saved_file.clear();
        oxy_save(&cm, &saved_file);
    }

    // The file of a small module, for tests that patch it.
    static std::string small_file() {
        std::string copy;
        // A gtest ASSERT works only in a function returning void, so a failed save is reported
        // with EXPECT and the function still returns what saved_file holds.
        vm_raised r = vm_catch([&] { save(compile("result = (1, 'two', 3.5)\n")); });
        EXPECT_EQ(r.type, nullptr) << r.message;
        copy = saved_file;
        return copy;
    }

    // Loads file and answers what it raised ("" when it loaded).
    static std::string load_error(const std::string &file, int *closes = nullptr) {
        // A null type means nothing was raised and maps to the empty string. The loaded module is
        // dropped, so loading is tested without running what the file contains.
        vm_raised r = vm_catch([&] { load(file, closes); });
        if (r.type == nullptr) {
            return "";
        }
        return std::string(qstr_str(r.type->name)) + ": " + r.message;
    }
};

struct round_trip_case {
    const char *name;
    const char *source;
    const char *result;
};

// Order matters: the truncation test takes the handlers source by its index 4. In the closure case
// 1 + 2 + 3 + 4 + 10, plus no extra positional and one extra keyword argument, gives 21. In the
// handlers case the continue at i == 1 still passes through finally, hence the 'f' right after
// '1!'.
const round_trip_case kRoundTrips[] = {
    {"constants",
     "result = (None, True, False, ..., -5, 2**40, -(3**50), 'text', b'', b'\\x00\\xff', 'd\\u00e9j\\u00e0')\n",
     "(None, True, False, Ellipsis, -5, 1099511627776, -717897987691852588770249, 'text', b'', b'\\x00\\xff', "
     "'d\xc3\xa9" "j\xc3\xa0')"},
    {"floats", "result = (0.1, -0.0, 1e30, 1.5e-30, float('inf'), 2.5j, (1+2j) * 1j, 3.0)\n",
     "(0.1, -0.0, 1e+30, 1.5e-30, inf, 2.5j, (-2+1j), 3.0)"},
    {"functions and closures",
     "def outer(a, b=2, *args, c, d=4, **kw):\n"
     "    def inner(x):\n"
     "        return a + b + c + d + x + len(args) + len(kw)\n"
     "    return inner\n"
     "result = outer(1, c=3, e=5)(10)\n",
     "21"},
    {"classes and generators",
     "class C:\n"
     "    def __init__(self, n):\n"
     "        self.n = n\n"
     "    def __iter__(self):\n"
     "        yield from range(self.n)\n"
     "result = [x * x for x in C(4)] + list({k: v for k, v in [(1, 2)]}.items())\n",
     "[0, 1, 4, 9, (1, 2)]"},
    {"handlers",
     "def f():\n"
     "    out = []\n"
     "    for i in range(3):\n"
     "        try:\n"
     "            if i == 1:\n"
     "                raise ValueError(i)\n"
     "            out.append(i)\n"
     "        except ValueError as e:\n"
     "            out.append(str(e) + '!')\n"
     "            continue\n"
     "        finally:\n"
     "            out.append('f')\n"
     "    return out\n"
     "result = f()\n",
     "[0, 'f', '1!', 'f', 2, 'f']"},
};

TEST_F(PersistentCodeTest, SavedModulesLoadToTheSameCodeAndResult) {
    for (const round_trip_case &c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        std::string compiled_result, loaded_result;
        bool same_code = false, same_qstrs = false;
        vm_raised r = vm_catch([&] {
            ox_compiled_module_t compiled = compile(c.source);
            save(compiled);
            ox_compiled_module_t loaded = load(saved_file);
            same_code = oxy_same_raw_code(compiled.rc, loaded.rc);
            // Equal text is interned under one qstr, so comparing the two values shows that entry
            // 0, the source file's name, came back as the same string.
            same_qstrs = compiled.context->constants.qstr_table[0] == loaded.context->constants.qstr_table[0];
            // Each module runs in its own globals dict, so the loaded code cannot pass by finding
            // the result that the compiled code left behind.
            compiled_result = run(compiled);
            loaded_result = run(loaded);
        });
        ASSERT_EQ(r.type, nullptr) << r.message;
        EXPECT_TRUE(same_code);
        EXPECT_TRUE(same_qstrs);
        EXPECT_EQ(compiled_result, c.result);
        EXPECT_EQ(loaded_result, c.result);
    }
}

TEST_F(PersistentCodeTest, TheFileStartsWithTheFormatHeaderAndNamesStaticStringsById) {
    const std::string file = small_file();
    // Stops on a short file because file[5] must exist below. A file of exactly 6 bytes is still
    // fine for substr(6, 6), which gives an empty string and fails the comparison.
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(file.substr(0, 4), std::string("\x54\x06\x03\x1f", 4));
    // One constant (the tuple); entry 0 is the source file's name as text.
    EXPECT_EQ(static_cast<uint8_t>(file[5]), 1);
    EXPECT_EQ(file.substr(6, 6), std::string("\x08m.py\0", 6));
}

struct header_case {
    size_t offset;
    uint8_t value;
    const char *error;  // "" when the file must load
};

// Each case changes one byte of a file that loads, so a refusal comes from that byte alone. Byte 1
// is written as 6, and its neighbours 5 and 7 are both refused. Byte 2 is written as 3; 0, 1 and 2
// load as well, while the values with higher bits set are refused. Byte 3 is written as 31, where
// 16 still loads and 32 does not.
const header_case kHeaders[] = {
    {0, 0x4F, "ValueError: Ostrin .oxy file; use Tavrix oxy-cross"},
    {0, 0x55, "ValueError: incompatible .oxy file"},
    {1, 5, "ValueError: incompatible .oxy file"},
    {1, 7, "ValueError: incompatible .oxy file"},
    {2, 0x17, "ValueError: native code in .oxy unsupported"},
    {2, 0x14, "ValueError: incompatible .oxy file"},
    {2, 0x43, "ValueError: incompatible .oxy file"},
    {2, 0x00, ""},
    {2, 0x01, ""},
    {2, 0x02, ""},
    {3, 32, "ValueError: incompatible .oxy file"},
    {3, 16, ""},
};

TEST_F(PersistentCodeTest, HeaderChecks) {
    const std::string good = small_file();
    for (const header_case &c : kHeaders) {
        SCOPED_TRACE(testing::Message() << "byte " << c.offset << " = " << int(c.value));
        std::string file = good;
        file[c.offset] = static_cast<char>(c.value);
        int closes = 0;
        EXPECT_EQ(load_error(file, &closes), c.error);
        // Holds for refused headers and for those that load, even when the very first byte ends
        // the load.
        EXPECT_EQ(closes, 1);
    }
}

// A hand-made module: `result = obj_table[0]` with the given code (by
// default LOAD_CONST_OBJ 0, STORE_NAME 1, LOAD_CONST_NONE, RETURN_VALUE),
// interned strings 0 "m.py", 1 "result", 2 "<module>" (by id) unless
// `qstrs` replaces them, and the constant entries `objs`.
std::string hand_file(const std::string &objs, const std::string &code = std::string("\x23\x00\x16\x01\x51\x63", 6),
                      const std::string &qstrs = std::string("\x03\x01\x08m.py\0\x0cresult\0\x0f", 17)) {
    // Prelude: one state slot, no arguments; code info: the simple name.
    const std::string data = std::string("\x00\x02\x02", 3) + code;
    // The data size is shifted left by three and stored in one byte: the default 6-byte code and
    // the 3 bytes before it give 9 << 3 = 72. The longest code passed below is 8 bytes, giving 11
    // << 3 = 88. No child code follows, which the "child index" case depends on.
    return std::string("\x54\x06\x03\x1f", 4) + qstrs + objs + static_cast<char>(data.size() << 3) + data;
}

TEST_F(PersistentCodeTest, TableEntries) {
    // The literal is split before "1" and "3.5" because a hex escape swallows every hex digit
    // after it. The explicit length 16 keeps the embedded NUL and has to follow any change to the
    // bytes.
    const std::string tuple = std::string("\x0a\x03\x07\x01" "1" "\x05\x03two\0\x08\x03" "3.5", 16);
    struct entry_case {
        const char *name;
        std::string file;
        const char *error;
        const char *result;
    };
    // Apart from the malformed integer text, the refusals share one message, so a case proves its
    // point only if the rest of its file is valid. A null result marks a file that must not load
    // and is therefore not run.
    const entry_case cases[] = {
        {"a tuple of numbers and text", hand_file(tuple), "", "(1, 'two', 3.5)"},
        {"built-in string by id", hand_file(tuple, std::string("\x23\x00\x16\x01\x51\x63", 6),
                                            std::string("\x03\x01\x2f\x0cresult\0\x0f", 12)),
         "", "(1, 'two', 3.5)"},
        {"id beyond the built-in strings",
         hand_file(tuple, std::string("\x23\x00\x16\x01\x51\x63", 6),
                   std::string("\x03\x01\xff\x7f\x0cresult\0\x0f", 13)),
         "ValueError: incompatible .oxy file", nullptr},
        {"invalid UTF-8 in a name",
         hand_file(tuple, std::string("\x23\x00\x16\x01\x51\x63", 6),
                   std::string("\x03\x01\x04\xff\xfe\0\x0cresult\0\x0f", 15)),
         "ValueError: incompatible .oxy file", nullptr},
        {"no interned strings", std::string("\x54\x06\x03\x1f\x00\x00", 6), "ValueError: incompatible .oxy file",
         nullptr},
        {"empty bytes", hand_file(std::string("\x06\x00\0", 3)), "", "b''"},
        {"constant kind 0", hand_file(std::string("\x00", 1)), "ValueError: incompatible .oxy file", nullptr},
        {"constant kind 11", hand_file(std::string("\x0b", 1)), "ValueError: incompatible .oxy file", nullptr},
        {"malformed int text", hand_file(std::string("\x07\x02" "1x", 4)),
         "ValueError: invalid syntax for integer with base 10", nullptr},
        {"number too long", hand_file(std::string("\x07\xff\xff\xff\xff\x7f", 6)),
         "ValueError: incompatible .oxy file", nullptr},
        {"constant index", hand_file(tuple, std::string("\x23\x01\x16\x01\x51\x63", 6)),
         "ValueError: incompatible .oxy file", nullptr},
        {"interned-string index", hand_file(tuple, std::string("\x23\x00\x16\x03\x51\x63", 6)),
         "ValueError: incompatible .oxy file", nullptr},
        {"invalid opcode", hand_file(tuple, std::string("\x23\x00\x00\x01\x51\x63", 6)),
         "ValueError: incompatible .oxy file", nullptr},
        {"local slot", hand_file(tuple, std::string("\x24\x01\x16\x01\x51\x63", 6)),
         "ValueError: incompatible .oxy file", nullptr},
        {"jump outside the code", hand_file(tuple, std::string("\x23\x00\x16\x01\x42\x7f\x51\x63", 8)),
         "ValueError: incompatible .oxy file", nullptr},
        {"jump into an operand", hand_file(tuple, std::string("\x42\x41\x23\x00\x16\x01\x51\x63", 8)),
         "ValueError: incompatible .oxy file", nullptr},
        {"jump over the store", hand_file(tuple, std::string("\x42\x44\x23\x00\x16\x01\x51\x63", 8)),
         "", "<no result>"},
        {"child index", hand_file(tuple, std::string("\x32\x00\x16\x01\x51\x63", 6)),
         "ValueError: incompatible .oxy file", nullptr},
        {"code that runs off its end", hand_file(tuple, std::string("\x23\x00\x16\x01\x51", 5)),
         "ValueError: incompatible .oxy file", nullptr},
        {"raw code of native kind", std::string("\x54\x06\x03\x1f\x01\x00\x0f\x49", 8),
         "ValueError: incompatible .oxy file", nullptr},
    };
    for (const entry_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_error(c.file), c.error);
        if (c.result != nullptr) {
            std::string result;
            bool shared_empty = false;
            vm_raised r = vm_catch([&] {
                ox_compiled_module_t cm = load(c.file);
                // Compares addresses, not contents: empty bytes must load as the shared object,
                // and the constants of the other runnable cases must not. Each of those files
                // holds one constant, so entry 0 exists.
                shared_empty = cm.context->constants.obj_table[0] == OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj);
                result = run(cm);
            });
            ASSERT_EQ(r.type, nullptr) << r.message;
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(shared_empty, std::string(c.name) == "empty bytes");
        }
    }
}

TEST_F(PersistentCodeTest, EveryTruncationIsRefusedAndClosesTheReader) {
    std::string good;
    vm_raised r = vm_catch([&] { save(compile(kRoundTrips[4].source)); });
    ASSERT_EQ(r.type, nullptr) << r.message;
    good = saved_file;
    // Goes from the empty file to one byte short of the whole. The message must be the same
    // wherever the cut falls, and the full file loading afterwards shows that the cut alone caused
    // it.
    for (size_t len = 0; len < good.size(); len++) {
        int closes = 0;
        ASSERT_EQ(load_error(good.substr(0, len), &closes), "ValueError: incompatible .oxy file") << len;
        ASSERT_EQ(closes, 1) << len;
    }
    EXPECT_EQ(load_error(good), "");
}

// Deterministic mutations of valid files: loading raises or succeeds, and
// never reads outside what it was given (the sanitizer build checks).
TEST_F(PersistentCodeTest, MutatedFilesNeverCrashTheLoader) {
    std::vector<std::string> seeds;
    for (const round_trip_case &c : kRoundTrips) {
        vm_raised r = vm_catch([&] { save(compile(c.source)); });
        ASSERT_EQ(r.type, nullptr) << r.message;
        seeds.push_back(saved_file);
    }
    uint32_t state = 12345;
    auto next = [&state] {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a sequence repeat after
        // short periods, the lowest just alternating, so the shift drops eight of them before
        // callers take small remainders. The fixed start value makes a failure repeatable.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int loaded = 0, refused = 0;
    for (int i = 0; i < 3000; i++) {
        std::string file = seeds[next() % seeds.size()];
        const int edits = 1 + next() % 4;
        // An erase can leave nothing, and next() % file.size() would then divide by zero, so
        // editing stops there. The empty file is still loaded.
        for (int e = 0; e < edits && !file.empty(); e++) {
            const size_t pos = next() % file.size();
            // Flips one bit, overwrites one byte, erases one to three bytes or inserts one. An
            // erase is cut short at the end of the string, and an insert goes before pos, so it
            // never appends.
            switch (next() % 4) {
                case 0: file[pos] = static_cast<char>(file[pos] ^ (1 << (next() % 8))); break;
                case 1: file[pos] = static_cast<char>(next()); break;
                case 2: file.erase(pos, 1 + next() % 3); break;
                default: file.insert(pos, 1, static_cast<char>(next())); break;
            }
        }
        int closes = 0;
        const std::string error = load_error(file, &closes);
        ASSERT_EQ(closes, 1);
        if (error.empty()) {
            loaded++;
        } else {
            ASSERT_TRUE(error.rfind("ValueError: ", 0) == 0 || error.rfind("MemoryError", 0) == 0 ||
                        error.rfind("RuntimeError", 0) == 0)
                << error;
            refused++;
        }
        // Frees what the dropped load left on the heap, so that garbage from 3000 rounds does not
        // pile up.
        gc_collect();
    }
    // The two counts add up to 3000, so at most 999 mutants may load. Changing the round-trip
    // sources changes the seeds, and with them both counts.
    EXPECT_GT(refused, 2000);
    EXPECT_GT(loaded, 0);
}

}  // namespace
