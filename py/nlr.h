// Non-local return: how every raise travels.
//
// Invariant: buffers form a chain from ox_state's nlr_top through `prev`,
// each living in the frame of the function that pushed it; every path that
// leaves such a frame normally calls nlr_pop exactly once. A jump releases
// the Python stack back to the buffer's mark and runs every jump callback
// registered after the buffer (callback nodes are newer exactly when they lie
// at a lower address on the downward-growing machine stack). A frame that a
// jump can skip must hold no object with a non-trivial destructor.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "py/obj.h"

#if defined(__arm__) && defined(__thumb2__)
// Cortex-M: r4-r11, the stack pointer and the resume point (10 words), then,
// with hardware floats, the callee-saved FPU registers d8-d15. The C library's
// jump buffer on this CPU leaves the FPU registers out, so a caller that kept
// a float in s16-s31 across the call that pushed would see it changed after a
// jump from code that used those registers.
#include "py/nlr_thumb.h"
typedef nlr_thumb_regs_t nlr_regs_t;
#define nlr_save_regs(regs) nlr_thumb_save(regs)
#define nlr_restore_regs(regs) nlr_thumb_restore(regs)
#elif defined(__i386__) && !defined(TAVRIX_SANITIZE)
// The 32-bit x86 host: ebx, esi, edi, ebp, the stack pointer and the resume
// point (6 words; the C library's buffer is 39, most of them a signal mask
// that setjmp never writes). Small, because every Python call holds one.
#include "py/nlr_x86.h"
typedef nlr_x86_regs_t nlr_regs_t;
#define nlr_save_regs(regs) nlr_x86_save(regs)
#define nlr_restore_regs(regs) nlr_x86_restore(regs)
#else
// The sanitizer build keeps callee-saved registers, stack pointer and resume
// point in the C library's jump buffer, whose jumps the sanitizers follow.
typedef jmp_buf nlr_regs_t;
#define nlr_save_regs(regs) setjmp(regs)
#define nlr_restore_regs(regs) longjmp(regs, 1)
#endif

struct nlr_buf_t {
    nlr_buf_t *prev;
    ox_obj_t ret_val;
    // Cleared at the push: the collector scans the buffer as part of the
    // machine stack, and a jump buffer may leave words unwritten (the C
    // library's signal mask) that would otherwise keep what the stack held.
    nlr_regs_t regs;
    void *pystack;
};

struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Links `buf` as the innermost handler and records the Python-stack mark.
#if defined(__i386__)
__attribute__((regparm(1)))
#endif
void nlr_push_tail(nlr_buf_t *buf);

// nlr_push(buf) answers 0 when called and 1 when a jump arrives, with
// buf->ret_val set. It must be a macro: the resume point is the caller's frame.
#define nlr_push(buf) (nlr_push_tail(buf), nlr_save_regs((buf)->regs))

void nlr_pop();
[[noreturn]] void nlr_jump(ox_obj_t val);
[[noreturn]] void nlr_jump_fail(ox_obj_t val);
#define nlr_raise(val) nlr_jump(val)

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *buf);
