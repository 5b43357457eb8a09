// Writing compiled modules as precompiled (".oxy") files, for the host
// compiler and the loader's tests.
//
// Invariant: loading what oxy_save writes gives back the same tables and the
// same function data, byte for byte; interned strings of the fixed static
// pool are written by id (their numbering never changes), all others as
// text.
#pragma once

#include <string>

#include "py/emitglue.h"

// Appends the file for `cm` to *out. Raises ValueError for a constant the
// format cannot carry. The caller owns *out, outside every frame a raise can
// skip.
void oxy_save(const ox_compiled_module_t *cm, std::string *out);

// Whether two raw codes have the same function data and flags, children
// included: what loading a saved file must give back.
bool oxy_same_raw_code(const ox_raw_code_t *a, const ox_raw_code_t *b);
