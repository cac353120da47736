/*
 * Two assembly routines that let a System V caller test a Windows x64 callee. probe_call saves its
 * own caller's registers, loads the chosen values, makes the call and stores what the registers
 * then hold. As the callee may change any register, `out` and the returned rax pass through the
 * stack. probe_clobbering_callee is a target whose damage shows up in `out`.
 */
#include "tests/integration/register_probe.h"

// Return address, six pushes and 72 bytes make 8 + 48 + 72 = 128, so rsp is 16-byte aligned at the
// call. The lowest 32 bytes are the callee's home space, followed by the stack arguments at 32 and
// 40.
asm(R"(
.intel_syntax noprefix
.text
.globl probe_call
.type probe_call, @function
probe_call:
  push rbp
  push rbx
  push r12
  push r13
  push r14
  push r15
  sub rsp, 72
  mov [rsp + 48], rdx
  mov [rsp + 56], rdi
  mov rax, [rcx + 32]
  mov [rsp + 32], rax
  mov rax, [rcx + 40]
  mov [rsp + 40], rax
  mov r10, rcx
  mov r11, rsi
  movdqu xmm6, [r11 + 64]
  movdqu xmm7, [r11 + 80]
  movdqu xmm8, [r11 + 96]
  movdqu xmm9, [r11 + 112]
  movdqu xmm10, [r11 + 128]
  movdqu xmm11, [r11 + 144]
  movdqu xmm12, [r11 + 160]
  movdqu xmm13, [r11 + 176]
  movdqu xmm14, [r11 + 192]
  movdqu xmm15, [r11 + 208]
  mov rbx, [r11]
  mov rbp, [r11 + 8]
  mov rdi, [r11 + 16]
  mov rsi, [r11 + 24]
  mov r12, [r11 + 32]
  mov r13, [r11 + 40]
  mov r14, [r11 + 48]
  mov r15, [r11 + 56]
  mov rcx, [r10]
  mov rdx, [r10 + 8]
  mov r8, [r10 + 16]
  mov r9, [r10 + 24]
  movq xmm0, rcx
  movq xmm1, rdx
  movq xmm2, r8
  movq xmm3, r9
  call [rsp + 56]
  mov [rsp + 64], rax
  mov rax, [rsp + 48]
  mov [rax], rbx
  mov [rax + 8], rbp
  mov [rax + 16], rdi
  mov [rax + 24], rsi
  mov [rax + 32], r12
  mov [rax + 40], r13
  mov [rax + 48], r14
  mov [rax + 56], r15
  movdqu [rax + 64], xmm6
  movdqu [rax + 80], xmm7
  movdqu [rax + 96], xmm8
  movdqu [rax + 112], xmm9
  movdqu [rax + 128], xmm10
  movdqu [rax + 144], xmm11
  movdqu [rax + 160], xmm12
  movdqu [rax + 176], xmm13
  movdqu [rax + 192], xmm14
  movdqu [rax + 208], xmm15
  movq [rax + 224], xmm0
  mov rdx, [rsp + 64]
  mov [rax + 232], rdx
  add rsp, 72
  pop r15
  pop r14
  pop r13
  pop r12
  pop rbx
  pop rbp
  ret
.size probe_call, . - probe_call

.globl probe_clobbering_callee
.type probe_clobbering_callee, @function
probe_clobbering_callee:
  xor esi, esi
  mov ebx, 1
  xorps xmm7, xmm7
  ret
.size probe_clobbering_callee, . - probe_clobbering_callee
.att_syntax prefix
)");
