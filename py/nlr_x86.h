// The register buffer of the non-local return on 32-bit x86.
//
// Invariant: nlr_x86_save stores ebx, esi, edi, ebp, the stack pointer its
// caller has after the call and the resume address, all six words, and
// answers 0; nlr_x86_restore loads them all back and makes that same save
// answer 1. Every callee-saved register is restored, so no register value of
// the frames a jump leaves survives into the frames that follow (the
// collector would take it for a root). The buffer must outlive the jump (it
// lives in the frame of the function that pushed).
#pragma once

typedef void *nlr_x86_regs_t[6];

// The buffer comes in eax: a push then needs no outgoing argument space in
// the frame that holds the buffer (the interpreter's, once per call).
extern "C" __attribute__((returns_twice, regparm(1))) int nlr_x86_save(nlr_x86_regs_t regs);
extern "C" [[noreturn]] void nlr_x86_restore(nlr_x86_regs_t regs);
