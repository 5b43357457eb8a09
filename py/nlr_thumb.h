// The register buffer of the non-local return on Cortex-M (Thumb-2).
//
// Invariant: nlr_thumb_save stores r4-r11, sp and lr, then d8-d15 when the
// CPU has hardware floats, and answers 0; nlr_thumb_restore loads them all
// back and makes that same save answer 1. The buffer must outlive the jump
// (it lives in the frame of the function that pushed).
#pragma once

#include <cstdint>

#if defined(__ARM_FP)
inline constexpr int NLR_THUMB_FPU_WORDS = 16;
#else
inline constexpr int NLR_THUMB_FPU_WORDS = 0;
#endif

typedef uint32_t nlr_thumb_regs_t[10 + NLR_THUMB_FPU_WORDS];

extern "C" __attribute__((returns_twice)) int nlr_thumb_save(nlr_thumb_regs_t regs);
extern "C" [[noreturn]] void nlr_thumb_restore(nlr_thumb_regs_t regs);
