#pragma once
// Calls a function with the Windows x64 convention from known register
// contents and reports what the callee-saved registers held afterwards.
#include <cstdint>

struct alignas(16) ProbeRegisters {
  std::uint64_t gpr[8];      // rbx, rbp, rdi, rsi, r12, r13, r14, r15
  std::uint8_t xmm[10][16];  // xmm6 to xmm15
  std::uint64_t xmm0;        // floating-point result
  std::uint64_t rax;         // integer result
};
static_assert(sizeof(ProbeRegisters) == 240);

extern "C" {
// args: rcx, rdx, r8, r9 (also loaded into xmm0 to xmm3), then two stack arguments.
void probe_call(void* target, const ProbeRegisters* in, ProbeRegisters* out, const std::uint64_t* args);
// A callee that breaks the convention: it changes rsi, rbx and xmm7.
void probe_clobbering_callee();
}
