// Built-in modules and functions called directly: the module tables, the
// importer's name resolution and path limit, module attributes, the
// built-in functions through the builtins namespace, dir()'s error rules,
// print's stream handling, help("modules") and the sys and errno modules.
#include <algorithm>
#include <string>
#include <vector>

#include "py/builtin.h"
#include "py/errno_text.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/stream.h"
#include "supervisor_fixture.h"
#include "vm_fixture.h"

namespace {

// Calls the interpreter's built-in functions and modules directly from C++, with no program being
// run. The fixture finds a function by name, calls it, and turns the result's repr or the raised
// exception into one string, so that tables of cases can compare successes and errors alike.
// Import tests call the default __import__ through a similar pair of helpers. The tests for dir()
// and print bring object types of their own, driven by file-level variables that a test must set
// or clear before the call.
ox_obj_t q(qstr id) { return OX_OBJ_NEW_QSTR(id); }
ox_obj_t str(const char *s) { return ox_obj_new_str_from_cstr(s); }
ox_obj_t num(ox_int_t v) { return ox_obj_new_int(v); }

// All helpers are static and keep nothing between calls; the state that tests change is the
// interpreter's own.
class BuiltinsTest : public VmTest {
protected:
    // A built-in function found by name in the builtins namespace, as a
    // program's name lookup finds it.
    static ox_obj_t builtin(const char *name) {
        // The lookup takes a non-const map, hence the cast; OX_MAP_LOOKUP asks it to find an
        // entry, not to add one. Only the fixed globals are searched, so a value stored in the
        // override dictionary is not found here.
        ox_map_t *map = const_cast<ox_map_t *>(&ox_module_builtins_globals.map);
        ox_map_elem_t *e = ox_map_lookup(map, q(qstr_from_str(name)), OX_MAP_LOOKUP);
        // A misspelt name gives OX_OBJ_NULL, which call() passes on unchecked, so the names used
        // in the tests must exist.
        return e == nullptr ? OX_OBJ_NULL : e->value;
    }
    // Positional arguments come first, then keyword names and values in turn. n_kw counts pairs,
    // so three entries with n_kw 1 make one positional argument. A vector shorter than 2 * n_kw
    // would make the unsigned subtraction wrap.
    static ox_obj_t call(const char *name, const std::vector<ox_obj_t> &args, size_t n_kw = 0) {
        return ox_call_function_n_kw(builtin(name), args.size() - 2 * n_kw, n_kw, args.data());
    }
    static std::string repr_of(ox_obj_t o) { return vm_print_to_string(o, PRINT_REPR); }
    // repr of name(args...), or "Type: message" when it raises. The raise
    // skips call(), so it takes the arguments by reference and owns nothing.
    static std::string outcome(const char *name, std::vector<ox_obj_t> args, size_t n_kw = 0) {
        // Declared outside the lambda, because a raise leaves the lambda before the assignment is
        // done.
        ox_obj_t result = OX_OBJ_NULL;
        vm_raised r = vm_catch([&] { result = call(name, args, n_kw); });
        if (r.type != nullptr) {
            // An exception without text gives "ValueError: " with the trailing space, and the
            // expected strings in the tests include it.
            return std::string(qstr_str(r.type->name)) + ": " + r.message;
        }
        return repr_of(result);
    }
    // Arguments are in the order of Python's __import__: name, globals, locals, fromlist, level.
    // Trailing ones may be left out.
    static ox_obj_t import(const std::vector<ox_obj_t> &args) {
        return ox_builtin___import___default(args.size(), args.data());
    }
    // The import counterpart of outcome(). The arguments live in this frame, which the raise does
    // not skip, so the vector is still released.
    static std::string import_outcome(std::vector<ox_obj_t> args) {
        ox_obj_t result = OX_OBJ_NULL;
        vm_raised r = vm_catch([&] { result = import(args); });
        if (r.type != nullptr) {
            return std::string(qstr_str(r.type->name)) + ": " + r.message;
        }
        return repr_of(result);
    }
};

// ---------------------------------------------------------------------------
// Module tables and import.

TEST_F(BuiltinsTest, ModuleTablesFindBuiltInModules) {
    // The second argument chooses the table: false the fixed one, true the extensible one, with no
    // fallback between them. So errno is found only with true and sys only with false. The name
    // usys also gives sys; the loop below shows it is no table entry of its own, since the key
    // would then differ from the module's __name__.
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_sys, false), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_builtins, false), OX_OBJ_FROM_PTR(&ox_module_builtins));
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_usys, false), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_errno, false), OX_OBJ_NULL);
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_errno, true), OX_OBJ_FROM_PTR(&ox_module_errno));
    EXPECT_EQ(ox_module_get_builtin(OX_QSTR_sys, true), OX_OBJ_NULL);
    EXPECT_EQ(ox_module_get_builtin(qstr_from_str("no_such"), false), OX_OBJ_NULL);
    // Every table entry is a module whose globals name it.
    for (const ox_obj_dict_t *table : {&ox_builtin_module_dict, &ox_builtin_extensible_module_dict}) {
        // Walks the first map.used slots without testing for empty ones, which relies on the
        // tables being dense.
        for (size_t i = 0; i < table->map.used; i++) {
            ox_obj_t module = table->map.table[i].value;
            // Must stop the test on failure, because the attribute load below expects a module.
            ASSERT_TRUE(ox_obj_is_type(module, &ox_type_module));
            if (module == OX_OBJ_FROM_PTR(&ox_module___main__)) {
                continue;  // named by the running program's namespace
            }
            EXPECT_EQ(ox_load_attr(module, OX_QSTR___name__), table->map.table[i].key);
        }
    }
}

TEST_F(BuiltinsTest, ImportResolvesBuiltInsAndReportsWhatIsMissing) {
    EXPECT_EQ(import({q(OX_QSTR_sys)}), OX_OBJ_FROM_PTR(&ox_module_sys));
    EXPECT_EQ(import({q(OX_QSTR_errno)}), OX_OBJ_FROM_PTR(&ox_module_errno));
    EXPECT_EQ(import_outcome({str("no_such")}), "ImportError: no module named 'no_such'");
    // math exists but has no submodule, and the error gives the full dotted name, not just the
    // part that failed.
    EXPECT_EQ(import_outcome({str("math.sub")}), "ImportError: no module named 'math.sub'");
    // An empty name is refused at level 0, yet the relative imports further down use it to mean
    // the package itself.
    EXPECT_EQ(import_outcome({str("")}), "ValueError: ");
    // The fifth argument is the level: -1 is a ValueError, and 1 without globals has no package to
    // start from.
    EXPECT_EQ(import_outcome({str("x"), ox_const_none, ox_const_none, ox_const_none, num(-1)}), "ValueError: ");
    EXPECT_EQ(import_outcome({str("x"), ox_const_none, ox_const_none, ox_const_none, num(1)}),
              "ImportError: can't perform relative import");
    // Globals that are neither None nor a dictionary give a TypeError.
    EXPECT_EQ(import_outcome({str("x"), num(1), ox_const_none, ox_const_none, num(1)}), "TypeError: ");
}

TEST_F(BuiltinsTest, LoadedModulesAreFoundUnlessSysPathIsEmpty) {
    ox_obj_t mine = ox_obj_new_module(qstr_from_str("mine"));
    // Creating a module registers it under its name, so asking for the same name again returns the
    // same object instead of a second module.
    EXPECT_EQ(ox_obj_new_module(qstr_from_str("mine")), mine);
    EXPECT_EQ(import({str("mine")}), mine);
    // The module is still loaded; only the search path changes. With no entries in sys.path the
    // import fails all the same.
    OX_STATE_VM(sys_path) = ox_obj_new_list(0, nullptr);
    EXPECT_EQ(import_outcome({str("mine")}), "ImportError: no module named 'mine'");
}

TEST_F(BuiltinsTest, RelativeImportsStripOneComponentPerLevel) {
    // Both modules are registered up front, so the imports below find them among the loaded
    // modules and need no files.
    ox_obj_t pkg = ox_obj_new_module(qstr_from_str("pkg"));
    ox_obj_t pkg_mod = ox_obj_new_module(qstr_from_str("pkg.mod"));
    // A package's own globals: level 1 stays in the package.
    ox_obj_t in_package = ox_obj_new_dict(2);
    ox_obj_dict_store(in_package, q(OX_QSTR___name__), str("pkg"));
    // The presence of __path__ marks these globals as a package's. Level 1 then strips nothing
    // from "pkg", and importing "mod" gives "pkg.mod".
    ox_obj_dict_store(in_package, q(OX_QSTR___path__), str("/pkg"));
    EXPECT_EQ(import({str(""), in_package, ox_const_none, ox_const_none, num(1)}), pkg);
    EXPECT_EQ(import({str("mod"), in_package, ox_const_none, ox_const_true, num(1)}), pkg_mod);
    // A module inside the package: level 1 is its package, level 2 too far.
    ox_obj_t in_module = ox_obj_new_dict(1);
    // There is no __path__ here, so the last component is the module itself. Level 1 cuts
    // "pkg.mod" to "pkg"; level 2 would leave nothing, which is the error expected below.
    ox_obj_dict_store(in_module, q(OX_QSTR___name__), str("pkg.mod"));
    EXPECT_EQ(import({str(""), in_module, ox_const_none, ox_const_none, num(1)}), pkg);
    EXPECT_EQ(import_outcome({str(""), in_module, ox_const_none, ox_const_none, num(2)}),
              "ImportError: can't perform relative import");
    // Without a fromlist the top-level module comes back, with one the leaf.
    EXPECT_EQ(import({str("pkg.mod")}), pkg);
    // True serves as the fromlist, so a plain true value is enough to select the leaf module.
    EXPECT_EQ(import({str("pkg.mod"), ox_const_none, ox_const_none, ox_const_true}), pkg_mod);
}

TEST_F(BuiltinsTest, ModulePathsThatDoNotFitRaiseImportError) {
    // Paths up to the buffer's end, one byte short of it and past it: the
    // import fails cleanly, never by writing beyond the buffer.
    for (size_t entry_len : {80u, 89u, 90u, 91u, 95u, 96u, 200u}) {
        // The slash counts towards entry_len, so the directory is exactly that long.
        std::string entry = "/" + std::string(entry_len - 1, 'd');
        ox_obj_t path = str(entry.c_str());
        // Makes the entry the only place to search, so the result depends on its length alone.
        OX_STATE_VM(sys_path) = ox_obj_new_list(1, &path);
        std::string got = import_outcome({str("module")});
        // Without a mounted volume every path that fits finds nothing.
        bool fits = entry_len + 1 + 6 + 4 < 96;  // "/" "module" ".oxy" and the zero
        // For a directory of 80 the sum is 80 + 11 = 91, below 96, and the module is just not
        // found. For 89 it is 100, so the path is reported as too long, as it is for every longer
        // entry in the list.
        EXPECT_EQ(got, fits ? "ImportError: no module named 'module'"
                            : "ImportError: path of module 'module' too long")
            << entry_len;
    }
    // At 120 characters the name alone exceeds the buffer, whatever sys.path holds, and the
    // message must still quote it uncut.
    std::string long_name(120, 'm');
    EXPECT_EQ(import_outcome({str(long_name.c_str())}), "ImportError: path of module '" + long_name + "' too long");
}

// ---------------------------------------------------------------------------
// Module attributes.

TEST_F(BuiltinsTest, BuiltinsAttributesGoToTheOverrideDictionary) {
    ox_obj_t builtins = OX_OBJ_FROM_PTR(&ox_module_builtins);
    qstr name = qstr_from_str("shared_value");
    // The module's own globals are constant, so the store goes to a separate dictionary, and
    // loading through the module has to look there as well.
    ox_store_attr(builtins, name, num(5));
    EXPECT_EQ(ox_load_attr(builtins, name), num(5));
    EXPECT_EQ(ox_obj_dict_get(OX_OBJ_FROM_PTR(ox_module_builtins_override_dict()), q(name)), num(5));
    // Storing OX_OBJ_NULL deletes the attribute. Afterwards a load gives AttributeError, while a
    // second delete gives KeyError, so the two failures can be told apart.
    ox_store_attr(builtins, name, OX_OBJ_NULL);
    vm_raised r = vm_catch([&] { ox_load_attr(builtins, name); });
    EXPECT_EQ(r.type, &ox_type_AttributeError);
    r = vm_catch([&] { ox_store_attr(builtins, name, OX_OBJ_NULL); });
    EXPECT_EQ(r.type, &ox_type_KeyError);
}

TEST_F(BuiltinsTest, OtherBuiltInModulesRefuseStores) {
    for (const ox_obj_module_t *m : {&ox_module_math, &ox_module_gc, &ox_module_sys}) {
        vm_raised r = vm_catch([&] { ox_store_attr(OX_OBJ_FROM_PTR(m), qstr_from_str("x"), num(1)); });
        EXPECT_EQ(r.type, &ox_type_AttributeError);
        EXPECT_EQ(r.message, "can't set attribute 'x'");
    }
    // sys does accept a store to path, as the next test shows. argv can be read but is refused
    // like an unknown name.
    vm_raised r = vm_catch([&] { ox_store_attr(OX_OBJ_FROM_PTR(&ox_module_sys), OX_QSTR_argv, num(1)); });
    EXPECT_EQ(r.message, "can't set attribute 'argv'");
}

TEST_F(BuiltinsTest, SysPathIsReplaceableAndArgvReadable) {
    ox_obj_t sys = OX_OBJ_FROM_PTR(&ox_module_sys);
    EXPECT_EQ(ox_load_attr(sys, OX_QSTR_path), OX_STATE_VM(sys_path));
    ox_obj_t fresh = ox_obj_new_list(0, nullptr);
    // The store replaces the list held in the VM state, the one that import searches, so program
    // and importer keep using the same object.
    ox_store_attr(sys, OX_QSTR_path, fresh);
    EXPECT_EQ(OX_STATE_VM(sys_path), fresh);
    EXPECT_EQ(ox_load_attr(sys, OX_QSTR_argv), OX_STATE_VM(sys_argv));
    EXPECT_EQ(ox_load_attr(sys, OX_QSTR_modules), OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict)));
    std::string version = vm_print_to_string(ox_load_attr(sys, OX_QSTR_version), PRINT_STR);
    // rfind with position 0 tests for a prefix, which leaves the rest of the version text free to
    // change. The same idiom is used throughout these tests.
    EXPECT_EQ(version.rfind("3.4.0; Tavrix ", 0), 0u) << version;
    EXPECT_EQ(repr_of(ox_load_attr(sys, OX_QSTR_maxsize)), "2147483647");
    ox_obj_t impl = ox_load_attr(sys, OX_QSTR_implementation);
    EXPECT_EQ(ox_load_attr(impl, OX_QSTR_name), q(OX_QSTR_tavrix));
    EXPECT_EQ(repr_of(ox_load_attr(impl, OX_QSTR__oxy)), "774");
    // implementation is a tuple with named fields: index 0 and the attribute name give the same
    // value. OX_OBJ_SENTINEL as the value asks the subscript call for a read.
    EXPECT_EQ(repr_of(ox_obj_subscr(impl, num(0), OX_OBJ_SENTINEL)), "'tavrix'");
    EXPECT_EQ(ox_obj_len(impl), num(4));
    EXPECT_EQ(repr_of(impl).rfind("(name='tavrix', version=(0, 1, 0, ''), _machine='", 0), 0u) << repr_of(impl);
}

TEST_F(BuiltinsTest, ModulesPrintWithTheirFile) {
    EXPECT_EQ(repr_of(OX_OBJ_FROM_PTR(&ox_module_sys)), "<module 'sys'>");
    ox_obj_t m = ox_obj_new_module(qstr_from_str("m"));
    // The "from" part of the repr appears only once the module has a __file__, which sys above
    // lacks.
    ox_store_attr(m, OX_QSTR___file__, str("m.py"));
    EXPECT_EQ(repr_of(m), "<module 'm' from 'm.py'>");
    // __dict__ is the module's globals dictionary itself, not a copy, so changes through it would
    // change the module.
    EXPECT_EQ(ox_load_attr(m, OX_QSTR___dict__), OX_OBJ_FROM_PTR(OX_OBJ_TO_PTR<ox_obj_module_t>(m)->globals));
}

TEST_F(BuiltinsTest, ModuleGetattrAnswersMissingNames) {
    ox_obj_t m = ox_obj_new_module(qstr_from_str("lazy"));
    // The built-in repr serves as the module's __getattr__. It is called with the missing name as
    // a string and returns 'anything' in quotes; repr_of then adds the outer double quotes.
    ox_store_attr(m, OX_QSTR___getattr__, builtin("repr"));
    EXPECT_EQ(repr_of(ox_load_attr(m, qstr_from_str("anything"))), "\"'anything'\"");
    // Deleting a missing name does not go through __getattr__ but raises KeyError.
    vm_raised r = vm_catch([&] { ox_store_attr(m, qstr_from_str("missing"), OX_OBJ_NULL); });
    EXPECT_EQ(r.type, &ox_type_KeyError);
}

// ---------------------------------------------------------------------------
// Built-in functions.

TEST_F(BuiltinsTest, NumberFunctions) {
    // 2**40 is above sys.maxsize, 2147483647 here, so it is computed by the interpreter and takes
    // hex() through its large integer case.
    ox_obj_t big = ox_binary_op(OX_BINARY_OP_POWER, num(2), num(40));
    // divmod floors: -7 is -4 * 2 + 1. Halves round to the even neighbour, so 25 gives 20, 35
    // gives 40 and 1250 gives 1200, while 1251 is past the half and gives 1300. Rounding a float
    // returns an integer without a digit count and a float with one, even 0. Very large digit
    // counts leave the value as it is, and very negative ones give a zero that keeps its sign.
    struct {
        const char *name;
        std::vector<ox_obj_t> args;
        const char *want;
    } const cases[] = {
        {"abs", {num(-3)}, "3"},
        {"divmod", {num(-7), num(2)}, "(-4, 1)"},
        {"pow", {num(2), num(10)}, "1024"},
        {"pow", {num(2), num(3), num(5)}, "NotImplementedError: 3-arg pow() not supported"},
        {"hex", {num(255)}, "'0xff'"},
        {"hex", {num(-255)}, "'-0xff'"},
        {"oct", {num(8)}, "'0o10'"},
        {"bin", {num(5)}, "'0b101'"},
        {"bin", {num(0)}, "'0b0'"},
        {"hex", {big}, "'0x10000000000'"},
        {"hex", {ox_const_true}, "'0x1'"},
        {"round", {num(25), num(-1)}, "20"},
        {"round", {num(35), num(-1)}, "40"},
        {"round", {num(-25), num(-1)}, "-20"},
        {"round", {num(1250), num(-2)}, "1200"},
        {"round", {num(1251), num(-2)}, "1300"},
        {"round", {num(7), num(2)}, "7"},
        {"round", {ox_obj_new_float(2.5f)}, "2"},
        {"round", {ox_obj_new_float(3.5f)}, "4"},
        {"round", {ox_obj_new_float(-2.5f)}, "-2"},
        {"round", {ox_obj_new_float(2.5f), num(0)}, "2.0"},
        {"round", {ox_obj_new_float(1.5f), num(40)}, "1.5"},
        {"round", {ox_obj_new_float(1e30f), num(20)}, "1e+30"},
        {"round", {ox_obj_new_float(1.5f), num(-40)}, "0.0"},
        {"round", {ox_obj_new_float(-1.5f), num(-40)}, "-0.0"},
        {"sum", {ox_obj_new_list(0, nullptr)}, "0"},
        {"sum", {ox_obj_new_tuple(2, std::vector<ox_obj_t>{num(1), num(2)}.data()), num(10)}, "13"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(c.name, c.args), c.want) << c.name;
    }
}

TEST_F(BuiltinsTest, MinAndMaxWithKeyAndDefault) {
    ox_obj_t items[] = {num(3), num(1), num(2)};
    ox_obj_t list = ox_obj_new_list(3, items);
    ox_obj_t empty = ox_obj_new_list(0, nullptr);
    ox_obj_t negate = OX_OBJ_FROM_PTR(&ox_builtin_abs_obj);  // a key that ties 1 and -1
    EXPECT_EQ(outcome("max", {list}), "3");
    EXPECT_EQ(outcome("min", {list}), "1");
    EXPECT_EQ(outcome("max", {num(1), num(2)}), "2");
    EXPECT_EQ(outcome("max", {empty}), "ValueError: arg is an empty sequence");
    // One keyword pair follows the empty list, so n_kw is 1 and the list is the only positional
    // argument.
    EXPECT_EQ(outcome("max", {empty, q(OX_QSTR_default), num(0)}, 1), "0");
    // Equal keys: the first item wins, for max and for min.
    EXPECT_EQ(outcome("max", {num(-1), num(1), q(OX_QSTR_key), negate}, 1), "-1");
    EXPECT_EQ(outcome("min", {num(1), num(-1), q(OX_QSTR_key), negate}, 1), "1");
    EXPECT_EQ(outcome("max", {list, q(qstr_from_str("bogus")), num(0)}, 1),
              "TypeError: unexpected keyword argument 'bogus'");
    // The attribute name must be a string. Only the exception's type is checked, so the wording
    // may change.
    EXPECT_EQ(outcome("getattr", {num(1), num(2)}).rfind("TypeError", 0), 0u);
}

TEST_F(BuiltinsTest, CharacterFunctions) {
    // U+00E9 in UTF-8: two bytes that make one character, 3 * 64 + 41 = 233.
    ox_obj_t e_acute = str("\xc3\xa9");
    // ord() of a string counts characters, not bytes, so the four-byte character is accepted. A
    // bytes object must hold exactly one byte. chr() takes 0 to 0x10FFFF, and both neighbours of
    // that range are tried.
    struct {
        const char *name;
        std::vector<ox_obj_t> args;
        const char *want;
    } const cases[] = {
        {"chr", {num(65)}, "'A'"},
        {"chr", {num(0xE9)}, "'\xc3\xa9'"},
        {"chr", {num(0x110000)}, "ValueError: chr() arg not in range(0x110000)"},
        {"chr", {num(-1)}, "ValueError: chr() arg not in range(0x110000)"},
        {"ord", {e_acute}, "233"},
        {"ord", {str("\xf0\x9f\x90\x8d")}, "128013"},
        {"ord", {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("a"), 1)}, "97"},
        {"ord", {str("ab")}, "TypeError: ord() expected a character, but string of length 2 found"},
        {"ord", {str("")}, "TypeError: ord() expected a character, but string of length 0 found"},
        {"ord", {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>("ab"), 2)},
         "TypeError: ord() expected a character, but string of length 2 found"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(c.name, c.args), c.want) << c.name;
    }
    // The highest code point, four bytes long. The comparison is by handle, so chr() must return
    // the interned string and not merely an equal one.
    EXPECT_EQ(call("chr", {num(0x10FFFF)}), q(qstr_from_str("\xf4\x8f\xbf\xbf")));
}

TEST_F(BuiltinsTest, ObjectFunctions) {
    ox_obj_t items[] = {num(1), str("b")};
    ox_obj_t list = ox_obj_new_list(2, items);
    ox_obj_t classes[] = {OX_OBJ_FROM_PTR(&ox_type_str), OX_OBJ_FROM_PTR(&ox_type_int)};
    ox_obj_t str_or_int = ox_obj_new_tuple(2, classes);
    ox_obj_t int_type = OX_OBJ_FROM_PTR(&ox_type_int);
    // Results are shown as repr, so the string returned by repr() is quoted a second time.
    // isinstance() with a bad second argument reports issubclass() in its message. issubclass(int,
    // bool) is False because the relation runs only from bool to int. The third argument of
    // getattr() replaces the AttributeError.
    struct {
        const char *name;
        std::vector<ox_obj_t> args;
        const char *want;
    } const cases[] = {
        {"repr", {list}, "\"[1, 'b']\""},
        {"len", {list}, "2"},
        {"callable", {builtin("len")}, "True"},
        {"callable", {num(1)}, "False"},
        {"isinstance", {num(1), str_or_int}, "True"},
        {"isinstance", {num(1), OX_OBJ_FROM_PTR(&ox_type_object)}, "True"},
        {"isinstance", {num(1), num(2)}, "TypeError: issubclass() arg 2 must be a class or a tuple of classes"},
        {"issubclass", {int_type, OX_OBJ_FROM_PTR(&ox_type_bool)}, "False"},
        {"issubclass", {OX_OBJ_FROM_PTR(&ox_type_staticmethod), str_or_int}, "False"},
        {"issubclass", {num(1), int_type}, "TypeError: issubclass() arg 1 must be a class"},
        {"getattr", {num(1), str("nope"), num(7)}, "7"},
        {"getattr", {num(1), str("nope")}, "AttributeError: 'int' object has no attribute 'nope'"},
        {"hasattr", {OX_OBJ_FROM_PTR(&ox_module_sys), str("path")}, "True"},
        {"hasattr", {OX_OBJ_FROM_PTR(&ox_module_sys), str("nope")}, "False"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(outcome(c.name, c.args), c.want) << c.name;
    }
}

TEST_F(BuiltinsTest, NextCarriesTheIteratorsEnd) {
    ox_obj_t items[] = {num(1)};
    ox_obj_t it = call("iter", {ox_obj_new_list(1, items)});
    EXPECT_EQ(call("next", {it}), num(1));
    // Built outside the lambda: a raise inside call() would jump past the destructor of a
    // temporary vector made there.
    const std::vector<ox_obj_t> args = {it};
    vm_raised r = vm_catch([&] { call("next", args); });
    EXPECT_EQ(r.type, &ox_type_StopIteration);
}

TEST_F(BuiltinsTest, ReplPrintStoresTheLastValue) {
    call("__repl_print__", {num(42)});
    EXPECT_EQ(ox_obj_dict_get(OX_OBJ_FROM_PTR(ox_module_builtins_override_dict()), q(OX_QSTR__)), num(42));
    // None is not stored, so the name _ keeps the 42 from the call before.
    call("__repl_print__", {ox_const_none});
    EXPECT_EQ(ox_obj_dict_get(OX_OBJ_FROM_PTR(ox_module_builtins_override_dict()), q(OX_QSTR__)), num(42));
}

// An object whose attribute loads raise chosen exceptions, for dir(),
// getattr() and hasattr().
const ox_obj_type_t *raising_exception_type = nullptr;
// The attribute whose load raises. It is a file-level variable because the handler receives only
// the object and the name; with OX_QSTR_NULL no real name matches.
qstr raising_attr = OX_QSTR_NULL;

// A null dest[0] on entry means a load, and the answer is written there; leaving it null says that
// the attribute does not exist. Any other request is left untouched. The real attribute is
// answered before the raising one is compared, so it loads whatever a test has set.
void raising_attr_handler(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    (void)self;
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    if (attr == OX_QSTR_real) {
        dest[0] = num(1);
    } else if (attr == raising_attr) {
        nlr_raise(ox_obj_new_exception(raising_exception_type));
    }
}
OX_DEFINE_CONST_OBJ_TYPE(test_type_raising_attrs, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         ox_slot_attr(raising_attr_handler));

TEST_F(BuiltinsTest, DirSwallowsOrdinaryErrorsOnly) {
    // The object is nothing but its type pointer and lives on the stack, so its handle is valid
    // only inside this test.
    ox_obj_base_t obj = {&test_type_raising_attrs};
    ox_obj_t o = OX_OBJ_FROM_PTR(&obj);
    // dir() finds names by trying to load them. With imag raising and real answering, one call
    // shows both outcomes.
    raising_attr = OX_QSTR_imag;
    struct {
        const ox_obj_type_t *raised;
        bool propagates;
    } const cases[] = {
        {&ox_type_TypeError, false},         {&ox_type_ValueError, false},
        {&ox_type_KeyboardInterrupt, true},  {&ox_type_MemoryError, true},
        {&ox_type_SystemExit, true},         {&ox_type_ReloadException, true},
    };
    for (const auto &c : cases) {
        raising_exception_type = c.raised;
        ox_obj_t names = OX_OBJ_NULL;
        const std::vector<ox_obj_t> args = {o};
        vm_raised r = vm_catch([&] { names = call("dir", args); });
        if (c.propagates) {
            // The same exception must come out, not one put in its place: interrupts, memory
            // errors, exits and reloads have to get through dir().
            EXPECT_EQ(r.type, c.raised) << qstr_str(c.raised->name);
        } else {
            ASSERT_EQ(r.type, nullptr) << qstr_str(c.raised->name);
            EXPECT_EQ(repr_of(names).find("'real'") != std::string::npos, true);
            // A swallowed error only drops its own name from the list; real must still be there.
            EXPECT_EQ(repr_of(names).find("'imag'"), std::string::npos);
        }
    }
    // getattr with a default and hasattr swallow only AttributeError.
    raising_exception_type = &ox_type_TypeError;
    // Here the default does not help, because the error is not an AttributeError.
    EXPECT_EQ(outcome("getattr", {o, str("imag"), num(0)}), "TypeError: ");
    EXPECT_EQ(outcome("hasattr", {o, str("imag")}), "TypeError: ");
    raising_exception_type = &ox_type_AttributeError;
    EXPECT_EQ(outcome("getattr", {o, str("imag"), num(0)}), "0");
    EXPECT_EQ(outcome("hasattr", {o, str("imag")}), "False");
}

TEST_F(BuiltinsTest, DirWithoutArgumentListsTheLocals) {
    ox_obj_t locals = ox_obj_new_dict(2);
    ox_obj_dict_store(locals, str("b"), num(1));
    ox_obj_dict_store(locals, str("a"), num(2));
    // dir() without arguments reads the thread's current locals. Setting them by hand takes the
    // place of a running frame.
    OX_STATE_THREAD(dict_locals) = OX_OBJ_TO_PTR<ox_obj_dict_t>(locals);
    std::string names = outcome("dir", {});
    // Both orders are accepted, since the order of names from a dictionary is not part of the
    // contract.
    EXPECT_TRUE(names == "['a', 'b']" || names == "['b', 'a']") << names;
}

// A write-only stream collecting what print writes.
std::string printed;
// Appends, because one print may arrive in several writes; a test clears the text first when it
// checks it. The buffer's size is passed on, as the data need not end in a zero, and returning the
// full size reports a complete write.
ox_uint_t collect_write(ox_obj_t, const void *buf, ox_uint_t size, int *) {
    printed.append(static_cast<const char *>(buf), size);
    return size;
}
// The write function is the only one filled in. The missing control function is what the flush
// case below depends on.
const ox_stream_p_t collect_p = {0, nullptr, collect_write, nullptr, 1, 0, 0, 0};
OX_DEFINE_CONST_OBJ_TYPE(test_type_collector, OX_QSTR_object, OX_TYPE_FLAG_NONE, ox_slot_protocol(&collect_p));

TEST_F(BuiltinsTest, PrintWritesThroughTheFilesStream) {
    ox_obj_base_t sink = {&test_type_collector};
    ox_obj_t file = OX_OBJ_FROM_PTR(&sink);
    printed.clear();
    // Eight entries with three pairs leave two positional arguments, 1 and 2, joined by the
    // separator.
    call("print", {num(1), num(2), q(OX_QSTR_sep), str("-"), q(OX_QSTR_end), str(""), q(OX_QSTR_file), file}, 3);
    EXPECT_EQ(printed, "1-2");
    printed.clear();
    // None for sep and end means the defaults. The stream receives a bare newline; the change to
    // "\r\n" seen in the console tests does not happen here.
    call("print", {str("a"), q(OX_QSTR_sep), ox_const_none, q(OX_QSTR_end), ox_const_none, q(OX_QSTR_file), file}, 3);
    EXPECT_EQ(printed, "a\n");
    // Flushing needs the control primitive, which this stream lacks.
    EXPECT_EQ(outcome("print", {q(OX_QSTR_flush), ox_const_true, q(OX_QSTR_file), file}, 2),
              "OSError: stream operation not supported");
    // The file argument is a number, which has no stream functions at all, and gives the same
    // OSError.
    EXPECT_EQ(outcome("print", {q(OX_QSTR_file), num(1)}, 1), "OSError: stream operation not supported");
    EXPECT_EQ(outcome("print", {q(OX_QSTR_sep), num(1), q(OX_QSTR_file), file}, 2).rfind("TypeError", 0), 0u);
    // An explicit false flush must not reach for the control function, so printing succeeds on
    // this stream.
    EXPECT_EQ(outcome("print", {num(1), q(OX_QSTR_file), file, q(OX_QSTR_flush), ox_const_false}, 2), "None");
}

// ---------------------------------------------------------------------------
// help, sys, errno, gc and the console streams.

TEST_F(BuiltinsTest, HelpWelcomesAndSummarisesObjects) {
    std::string text;
    {
        ConsoleCapture capture;
        call("help", {});
        text = capture.text();
    }
    // Only the beginning and the tail are compared; what stands between them may change.
    EXPECT_EQ(text.rfind("Welcome to Orvane Tavrix 0.1.0!\r\n\r\nVisit ", 0), 0u) << text;
    const std::string tail = " for more information.\r\n\r\nTo list built-in modules type `help(\"modules\")`.\r\n";
    // Without this the subtraction in the next line could wrap on a short text and substr would
    // throw.
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    {
        ConsoleCapture capture;
        call("help", {OX_OBJ_FROM_PTR(&ox_module_gc)});
        text = capture.text();
    }
    EXPECT_EQ(text.rfind("object <module 'gc'> is of type module\r\n  __name__ -- gc\r\n", 0), 0u) << text;
    // The place of mem_free in the list is not fixed, so it is searched for. The leading line
    // break makes sure it starts a line of its own.
    EXPECT_NE(text.find("\r\n  mem_free -- "), std::string::npos) << text;
    {
        ConsoleCapture capture;
        call("help", {num(1)});
        text = capture.text();
    }
    EXPECT_EQ(text.rfind("object 1 is of type int\r\n", 0), 0u) << text;
}

TEST_F(BuiltinsTest, OpenFindsNoVolumeWithoutOne) {
    // With no volume mounted, opening fails the same way with and without a mode. The type of the
    // name and its presence are still checked, as the last two cases show.
    EXPECT_EQ(outcome("open", {str("code.py")}), "OSError: 19");
    EXPECT_EQ(outcome("open", {str("code.py"), str("rb")}), "OSError: 19");
    EXPECT_EQ(outcome("open", {num(1)}).rfind("TypeError", 0), 0u);
    EXPECT_EQ(outcome("open", {}), "TypeError: 'file' argument required");
}

TEST_F(BuiltinsTest, SysExitRaisesSystemExit) {
    ox_obj_t exit_fun = ox_load_attr(OX_OBJ_FROM_PTR(&ox_module_sys), OX_QSTR_exit);
    vm_raised r = vm_catch([&] { ox_call_function_1(exit_fun, num(3)); });
    EXPECT_EQ(r.type, &ox_type_SystemExit);
    // The argument of exit() travels as the exception's value; without an argument the value is
    // None.
    EXPECT_EQ(ox_obj_exception_get_value(r.exception), num(3));
    r = vm_catch([&] { ox_call_function_0(exit_fun); });
    EXPECT_EQ(ox_obj_exception_get_value(r.exception), ox_const_none);
}

TEST_F(BuiltinsTest, ErrnoNamesAndNumbersAgree) {
    ox_obj_t errno_module = OX_OBJ_FROM_PTR(&ox_module_errno);
    // The numbers are the interpreter's own and not those of the machine running the test: on
    // Linux, for example, ENOTCONN is 107 and not 128.
    EXPECT_EQ(ox_load_attr(errno_module, OX_QSTR_EROFS), num(30));
    EXPECT_EQ(ox_load_attr(errno_module, OX_QSTR_ENOTCONN), num(128));
    ox_obj_t codes = ox_load_attr(errno_module, OX_QSTR_errorcode);
    // errorcode maps the other way, from number to name, and must agree with the attributes above.
    EXPECT_EQ(ox_obj_dict_get(codes, num(30)), q(OX_QSTR_EROFS));
    EXPECT_EQ(ox_obj_dict_get(codes, num(119)), q(OX_QSTR_EINPROGRESS));
    // The count is exact, so adding or removing an error code means changing this line too.
    EXPECT_EQ(ox_obj_dict_len(codes), 24u);
    ox_obj_t eperm = num(OX_EPERM);
    // The string form of an OSError with a known number adds the number and its text.
    EXPECT_EQ(vm_print_to_string(ox_obj_new_exception_args(&ox_type_OSError, 1, &eperm), PRINT_STR),
              "[Errno 1] Operation not permitted");
}

TEST_F(BuiltinsTest, GcSwitchesAutomaticCollection) {
    ox_obj_t gc = OX_OBJ_FROM_PTR(&ox_module_gc);
    // Disabled first and enabled last, so automatic collection is on again when the test leaves.
    ox_call_function_0(ox_load_attr(gc, OX_QSTR_disable));
    EXPECT_EQ(ox_call_function_0(ox_load_attr(gc, OX_QSTR_isenabled)), ox_const_false);
    ox_call_function_0(ox_load_attr(gc, OX_QSTR_enable));
    EXPECT_EQ(ox_call_function_0(ox_load_attr(gc, OX_QSTR_isenabled)), ox_const_true);
    ox_obj_t free_before = ox_call_function_0(ox_load_attr(gc, OX_QSTR_mem_free));
    ox_obj_t used_before = ox_call_function_0(ox_load_attr(gc, OX_QSTR_mem_alloc));
    ox_obj_t keep = ox_obj_new_list(200, nullptr);
    ox_obj_t used_after = ox_call_function_0(ox_load_attr(gc, OX_QSTR_mem_alloc));
    // Only growth is checked, since the exact number of bytes depends on how the heap rounds its
    // blocks. Collection is on by now, but the list is still held by keep.
    EXPECT_GT(ox_obj_get_int(used_after), ox_obj_get_int(used_before));
    EXPECT_GT(ox_obj_get_int(free_before), 0);
    EXPECT_NE(keep, OX_OBJ_NULL);
}

TEST_F(BuiltinsTest, ConsoleStreamsPrintAndRefuseTheWrongDirection) {
    EXPECT_EQ(repr_of(OX_OBJ_FROM_PTR(&ox_sys_stdout_obj)), "<io.TextIOWrapper 1>");
    EXPECT_EQ(repr_of(OX_OBJ_FROM_PTR(&ox_sys_stderr_obj)), "<io.TextIOWrapper 2>");
    ox_obj_t stdin_obj = OX_OBJ_FROM_PTR(&ox_sys_stdin_obj);
    ox_obj_t args[] = {stdin_obj, str("x")};
    // Writing to stdin and reading from stdout both fail with an OSError whose message is just the
    // error number, 1.
    vm_raised r = vm_catch([&] { ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_stream_write_obj), 2, 0, args); });
    EXPECT_EQ(r.type, &ox_type_OSError);
    EXPECT_EQ(r.message, "1");
    ox_obj_t read_args[] = {OX_OBJ_FROM_PTR(&ox_sys_stdout_obj), num(1)};
    r = vm_catch([&] { ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_stream_read_obj), 2, 0, read_args); });
    EXPECT_EQ(r.message, "1");
    // Starts only after the two failing calls, so the captured text holds nothing but the write
    // below.
    ConsoleCapture capture;
    ox_obj_t write_args[] = {OX_OBJ_FROM_PTR(&ox_sys_stdout_obj), str("a\nb")};
    // The result counts the 3 bytes the program passed, although the console receives 4 once the
    // newline has become "\r\n".
    EXPECT_EQ(ox_call_function_n_kw(OX_OBJ_FROM_PTR(&ox_stream_write_obj), 2, 0, write_args), num(3));
    EXPECT_EQ(capture.text(), "a\r\nb");
}

}  // namespace
