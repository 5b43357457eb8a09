// The compiler: parse tree to bytecode for a module, an interactive
// statement or an expression.
//
// Invariant: a compilation consumes its parse tree: the tree is cleared
// (ox_parse_tree_clear) whether compiling succeeds or raises. The first
// compile error found is raised as SyntaxError with one traceback entry
// (source file, the line of the offending node, the name of the scope being
// compiled); memory errors and too-deep nesting ("maximum recursion depth
// exceeded") are raised as they occur. Every scope of one compilation shares
// one module context: bytecode names strings and constants by their index in
// its qstr_table and obj_table, entry 0 of qstr_table being source_file.
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/qstr.h"

// Compiles the tree into a function object of the module's code, with a new
// module context whose globals are the current globals dictionary and no
// default arguments. is_repl: bare expression statements at module level
// print their value (through __repl_print__).
ox_obj_t ox_compile(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// The same for a caller that keeps the raw code (the host compiler of
// precompiled files): fills `context` (its module header set by the caller)
// with the tables and returns the module's raw code.
ox_raw_code_t *ox_compile_to_raw_code(ox_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      ox_module_context_t *context);
