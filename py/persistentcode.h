// Precompiled module files (".oxy"): the loader, and the format's constants
// shared with the host compiler that writes them.
//
// Invariant: a loaded module is exactly what compiling its source gives:
// the interned strings and constants fill a fresh module context, and every
// raw code's function data is the bytecode format the compiler emits. The
// loader trusts nothing it reads: every number is bounded, and every index
// that bytecode or a prelude carries (interned string, constant, child, local
// slot, jump target) is checked against its table before a raw code is made,
// so a truncated or corrupt file raises instead of producing a function that
// reads outside its tables.
#pragma once

#include <cstdint>

#include "py/emitglue.h"
#include "py/qstr.h"
#include "py/reader.h"

inline constexpr uint8_t OX_PERSISTENT_MAGIC = 0x54;          // "T"
inline constexpr uint8_t OX_PERSISTENT_FOREIGN_MAGIC = 0x4F;  // "O": the other cross-compiler's files
inline constexpr uint8_t OX_PERSISTENT_VERSION = 6;
inline constexpr uint8_t OX_PERSISTENT_SUB_VERSION = 3;
// Feature byte: bits 0-1 the sub-version, bits 2-5 and 7 the architecture,
// bit 6 reserved (must be 0).
inline constexpr uint8_t OX_PERSISTENT_FEATURE_RESERVED_BIT = 0x40;
inline constexpr uint8_t OX_PERSISTENT_SMALL_INT_BITS_MAX = 31;

inline constexpr uint8_t ox_persistent_feature_arch(uint8_t feature) { return (feature >> 2) & 0x2F; }
inline constexpr uint8_t ox_persistent_feature_sub_version(uint8_t feature) { return feature & 3; }

enum ox_native_arch_t : uint8_t {
    OX_NATIVE_ARCH_NONE = 0,
    OX_NATIVE_ARCH_X86 = 1,
    OX_NATIVE_ARCH_X64 = 2,
    OX_NATIVE_ARCH_ARMV6 = 3,
    OX_NATIVE_ARCH_ARMV6M = 4,
    OX_NATIVE_ARCH_ARMV7M = 5,
    OX_NATIVE_ARCH_ARMV7EM = 6,
    OX_NATIVE_ARCH_ARMV7EMSP = 7,
    OX_NATIVE_ARCH_ARMV7EMDP = 8,
    OX_NATIVE_ARCH_XTENSA = 9,
    OX_NATIVE_ARCH_XTENSAWIN = 10,
    OX_NATIVE_ARCH_RV32IMC = 11,
    OX_NATIVE_ARCH_RV64IMC = 12,
    OX_NATIVE_ARCH_DEBUG = 13,
};

// Kind bytes of the constant table's entries.
enum ox_persistent_obj_kind_t : uint8_t {
    OX_PERSISTENT_OBJ_FUN_TABLE = 0,  // never valid in a file
    OX_PERSISTENT_OBJ_NONE = 1,
    OX_PERSISTENT_OBJ_FALSE = 2,
    OX_PERSISTENT_OBJ_TRUE = 3,
    OX_PERSISTENT_OBJ_ELLIPSIS = 4,
    OX_PERSISTENT_OBJ_STR = 5,
    OX_PERSISTENT_OBJ_BYTES = 6,
    OX_PERSISTENT_OBJ_INT = 7,
    OX_PERSISTENT_OBJ_FLOAT = 8,
    OX_PERSISTENT_OBJ_COMPLEX = 9,
    OX_PERSISTENT_OBJ_TUPLE = 10,
};

// A raw-code entry's leading number: the code kind in bits 0-1 (only
// bytecode, 0, is loadable), bit 2 set when children follow, the function
// data's length above.
inline constexpr unsigned OX_PERSISTENT_RC_KIND_MASK = 3;
inline constexpr unsigned OX_PERSISTENT_RC_HAS_CHILDREN = 4;
inline constexpr unsigned OX_PERSISTENT_RC_LEN_SHIFT = 3;

// Reads a whole file from `reader` into cm: cm->context is prepared by the
// caller (a module object with its globals); the loader fills its constants
// and sets cm->rc. The reader is closed when loading ends, normally or
// through an exception. Raises ValueError for a file it refuses, the
// reader's OSError, MemoryError, or the number parsers' ValueError.
void ox_raw_code_load(ox_reader_t *reader, ox_compiled_module_t *cm);

// The same over a file reader opened on the file `filename`.
void ox_raw_code_load_file(qstr filename, ox_compiled_module_t *cm);
