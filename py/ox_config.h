// Compile-time configuration of the interpreter core for this board.
// Every setting is stated once here with its default; a feature switch removes
// whole files or table slots, never scattered lines.
#pragma once

#include <cstddef>
#include <cstdint>

// One object word is one machine word; the host build is 32-bit like the chip.
static_assert(sizeof(void *) == 4, "the firmware is built for a 32-bit word");

// Collected heap: 16-byte blocks (Part of the heap's contract: pointers that
// identify an allocation are 16-byte aligned).
inline constexpr size_t OX_GC_BLOCK_BYTES = 16;
// Entries of the collector's explicit mark stack.
inline constexpr size_t OX_GC_MARK_STACK_ENTRIES = 64;

// Start-up sizes of an interpreter instance (overridable from settings.toml).
inline constexpr int32_t TAVRIX_HEAP_START_SIZE_DEFAULT = 8192;
inline constexpr int32_t TAVRIX_PYSTACK_SIZE_DEFAULT = 2048;
// The smallest Python stack a configured size may ask for: the module's frame
// and a handful of nested calls. A smaller stack fails every program with
// "pystack exhausted", so such a setting counts as unusable.
inline constexpr int32_t TAVRIX_PYSTACK_SIZE_MIN = 512;

// Bytes kept free below the machine-stack limit for the check's own callers.
#ifdef TAVRIX_SANITIZE
// Sanitizer frames are several times larger than the chip's, so the stretch
// of calls between two checks needs more room before the real end.
inline constexpr size_t OX_CSTACK_MARGIN = 8192;
#else
inline constexpr size_t OX_CSTACK_MARGIN = 1024;
#endif

// Small integers carry 31 bits.
inline constexpr int32_t OX_SMALL_INT_MIN = -(1 << 30);
inline constexpr int32_t OX_SMALL_INT_MAX = (1 << 30) - 1;
