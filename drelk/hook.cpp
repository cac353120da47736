// drelk_input_hook: the game's cheat-input handler is redirected here. It keeps
// the handler's register arguments (rcx, rdx, r8, r9, xmm0-xmm3), leaves the
// caller's stack alone, runs the frame step and jumps on to the handler's own
// code, so the handler sees exactly its arguments and returns straight to the game.
//
// Frame: 0x88 bytes below the return address, which leaves rsp 16-byte aligned:
//   [rsp+0x00, 0x20)  home space for the step
//   [rsp+0x20, 0x60)  xmm0-xmm3
//   [rsp+0x60, 0x80)  rcx, rdx, r8, r9
#include "drelk/runtime.h"

#if defined(_WIN32)
#define HOOK_BEGIN                                    \
  ".def drelk_input_hook; .scl 2; .type 32; .endef\n" \
  "drelk_input_hook:\n"                               \
  ".seh_proc drelk_input_hook\n"                      \
  "  sub rsp, 0x88\n"                                 \
  ".seh_stackalloc 0x88\n"                            \
  ".seh_endprologue\n"
#define HOOK_POP "  add rsp, 0x88\n"
#define HOOK_END ".seh_endproc\n"
#else
#define HOOK_BEGIN                      \
  ".type drelk_input_hook, @function\n" \
  "drelk_input_hook:\n"                 \
  ".cfi_startproc\n"                    \
  "  sub rsp, 0x88\n"                   \
  ".cfi_adjust_cfa_offset 0x88\n"
#define HOOK_POP      \
  "  add rsp, 0x88\n" \
  ".cfi_adjust_cfa_offset -0x88\n"
#define HOOK_END   \
  ".cfi_endproc\n" \
  ".size drelk_input_hook, . - drelk_input_hook\n"
#endif

asm(".intel_syntax noprefix\n"
    ".text\n"
    ".globl drelk_input_hook\n"
    ".p2align 4\n" HOOK_BEGIN
    "  movaps [rsp + 0x20], xmm0\n"
    "  movaps [rsp + 0x30], xmm1\n"
    "  movaps [rsp + 0x40], xmm2\n"
    "  movaps [rsp + 0x50], xmm3\n"
    "  mov [rsp + 0x60], rcx\n"
    "  mov [rsp + 0x68], rdx\n"
    "  mov [rsp + 0x70], r8\n"
    "  mov [rsp + 0x78], r9\n"
    "  call drelk_hook_step\n"
    "  movaps xmm0, [rsp + 0x20]\n"
    "  movaps xmm1, [rsp + 0x30]\n"
    "  movaps xmm2, [rsp + 0x40]\n"
    "  movaps xmm3, [rsp + 0x50]\n"
    "  mov rcx, [rsp + 0x60]\n"
    "  mov rdx, [rsp + 0x68]\n"
    "  mov r8, [rsp + 0x70]\n"
    "  mov r9, [rsp + 0x78]\n" HOOK_POP "  jmp rax\n" HOOK_END ".att_syntax prefix\n");
