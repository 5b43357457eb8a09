// What the precompiled-file loader shares between reading a file and
// checking the function data it read.
#pragma once

#include <cstddef>
#include <cstdint>

// ValueError "incompatible .oxy file".
[[noreturn]] void ox_persistent_raise_incompatible();

// The sizes of the tables that a raw code's function data may index.
struct ox_persistent_limits_t {
    size_t n_qstr;      // the module context's qstr_table
    size_t n_obj;       // the module context's obj_table
    size_t n_children;  // this raw code's children
};

// Checks len bytes of function data against the format and the limits: the
// prelude's fields fit the data and agree with each other, the code info's
// names and line table stay inside it, cells name state slots, and every
// instruction is a valid opcode whose operands fit the data, index inside
// their tables and slots, and (for jumps) land on an instruction inside the
// bytecode; the last instruction does not fall through. Answers the scope
// flags of the prelude. Raises "incompatible .oxy file" otherwise.
uint16_t ox_persistent_check_fun_data(const uint8_t *data, size_t len, const ox_persistent_limits_t *limits);
