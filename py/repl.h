// What the interactive prompt asks of the interpreter: whether the statement
// typed so far needs another line, and the completion of a name.
//
// Invariant: neither function creates an interned string or changes the
// program's state; completion only looks names up (a lookup may run a
// program's own attribute code, and any exception it raises counts as "not
// found").
#pragma once

#include <cstddef>

#include "py/print.h"

// `input` is the whole statement so far (lines joined by line feeds),
// zero-terminated.
bool ox_repl_continue_with_input(const char *input);

// Completes the name that ends `str` (the `len` bytes of the line up to the
// cursor): 0 when there is nothing to add; -1 when several candidates were
// listed on `print` (one line feed before and after the list); n > 0 when the
// caller is to insert the n bytes at *compl_str.
int ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print, const char **compl_str);
