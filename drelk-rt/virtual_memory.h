#pragma once
// The system's virtual-memory functions as the library calls them, the record
// VirtualQueryEx fills and the values of its fields.
#include "drelk-rt/base/types.h"

namespace drelk {

using VirtualAllocFn = void*(DRELK_HOSTCALL*)(void* address, usize size, u32 allocation_type, u32 protect);
using VirtualQueryExFn = usize(DRELK_HOSTCALL*)(void* process, const void* address, void* info, usize length);
using GetCurrentProcessFn = void*(DRELK_HOSTCALL*)();

// The record VirtualQueryEx fills, and the values of its fields.
struct MemoryBasicInformation {
  u64 base_address;
  u64 allocation_base;
  u32 allocation_protect;
  u16 partition_id;
  u16 padding_22;
  u64 region_size;
  u32 state;
  u32 protect;
  u32 type;
  u32 padding_44;
};
static_assert(sizeof(MemoryBasicInformation) == 48);
static_assert(__builtin_offsetof(MemoryBasicInformation, region_size) == 24);
static_assert(__builtin_offsetof(MemoryBasicInformation, state) == 32);
static_assert(__builtin_offsetof(MemoryBasicInformation, protect) == 36);
static_assert(__builtin_offsetof(MemoryBasicInformation, type) == 40);

namespace memory {
// The states of a region.
enum State : u32 { kCommit = 0x1000, kReserve = 0x2000, kFree = 0x10000 };
// Its protection: one access in the low byte, modifiers such as kGuard above.
enum Protection : u32 {
  kNoAccess = 0x01,
  kReadOnly = 0x02,
  kReadWrite = 0x04,
  kWriteCopy = 0x08,
  kExecute = 0x10,
  kExecuteRead = 0x20,
  kExecuteReadWrite = 0x40,
  kExecuteWriteCopy = 0x80,
  kGuard = 0x100,
};
inline constexpr u32 kWritable = kReadWrite | kWriteCopy | kExecuteReadWrite | kExecuteWriteCopy;
inline constexpr u32 kReadable = kWritable | kReadOnly | kExecuteRead;
inline constexpr u32 kExecutable = kExecute | kExecuteRead | kExecuteReadWrite | kExecuteWriteCopy;

// The bytes of an answer up to and including the protection field: a shorter
// answer says nothing of the memory.
inline constexpr usize kAnswerNeeded = __builtin_offsetof(MemoryBasicInformation, type);

// The protection's access is one of `accesses`, and no guard page.
constexpr bool grants(u32 protect, u32 accesses) {
  u32 access = protect & 0xFF;
  return (protect & kGuard) == 0 && (access & (access - 1)) == 0 && (access & accesses) != 0;
}
// Whether memory of this protection may be read, written, or executed; guard pages may be none of them.
constexpr bool readable_protection(u32 protect) { return grants(protect, kReadable); }
constexpr bool writable_protection(u32 protect) { return grants(protect, kWritable); }
constexpr bool executable_protection(u32 protect) { return grants(protect, kExecutable); }
}  // namespace memory

}  // namespace drelk
