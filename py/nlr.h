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

#include "py/obj.h"

// The resume point. On the 32-bit x86 host the buffer holds exactly what a
// jump must restore (ebx, esi, edi, ebp, the stack pointer after the call and
// the resume address), six words as the chip's ten; every word is written at
// the push and every callee-saved register is restored by the jump, so no
// register or buffer word of the frames a raise leaves survives into the
// frames that follow (the collector would take it for a root). The
// sanitizer build, and any other target, use the C library's jumps, which
// the sanitizers follow.
#if defined(__i386__) && !defined(TAVRIX_SANITIZE)
typedef void *nlr_regs_t[6];
// The buffer comes in eax: a push then needs no outgoing argument space in
// the frame that holds the buffer (the interpreter's, once per call).
extern "C" int nlr_save_regs(nlr_regs_t regs) __attribute__((returns_twice, regparm(1)));
extern "C" [[noreturn]] void nlr_restore_regs(nlr_regs_t regs);
#define nlr_setjmp(regs) nlr_save_regs(regs)
#else
typedef jmp_buf nlr_regs_t;
#define nlr_setjmp(regs) setjmp(regs)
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
#define nlr_push(buf) (nlr_push_tail(buf), nlr_setjmp((buf)->regs))

void nlr_pop();
[[noreturn]] void nlr_jump(ox_obj_t val);
[[noreturn]] void nlr_jump_fail(ox_obj_t val);
#define nlr_raise(val) nlr_jump(val)

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *buf);
