// The register buffer of the non-local return on 32-bit x86 (the host
// build without sanitizers).
#if defined(__i386__) && !defined(TAVRIX_SANITIZE)
#include "py/nlr_x86.h"

// The buffer comes in eax. The saved stack pointer is the one the caller
// sees after the call returns; the jump resumes there with 1.
__asm__(
    ".text\n"
    ".globl nlr_x86_save\n"
    ".type nlr_x86_save, @function\n"
    "nlr_x86_save:\n"
    "    movl %ebx, 0(%eax)\n"
    "    movl %esi, 4(%eax)\n"
    "    movl %edi, 8(%eax)\n"
    "    movl %ebp, 12(%eax)\n"
    "    leal 4(%esp), %ecx\n"
    "    movl %ecx, 16(%eax)\n"
    "    movl (%esp), %ecx\n"
    "    movl %ecx, 20(%eax)\n"
    "    xorl %eax, %eax\n"
    "    ret\n"
    ".size nlr_x86_save, .-nlr_x86_save\n"
    ".globl nlr_x86_restore\n"
    ".type nlr_x86_restore, @function\n"
    "nlr_x86_restore:\n"
    "    movl 4(%esp), %edx\n"
    "    movl 0(%edx), %ebx\n"
    "    movl 4(%edx), %esi\n"
    "    movl 8(%edx), %edi\n"
    "    movl 12(%edx), %ebp\n"
    "    movl 16(%edx), %esp\n"
    "    movl $1, %eax\n"
    "    jmp *20(%edx)\n"
    ".size nlr_x86_restore, .-nlr_x86_restore\n");
#endif

