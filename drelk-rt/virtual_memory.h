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
inline constexpr u32 kCommit = 0x1000;
inline constexpr u32 kReserve = 0x2000;
inline constexpr u32 kFree = 0x10000;
inline constexpr u32 kNoAccess = 0x01;
inline constexpr u32 kReadOnly = 0x02;
inline constexpr u32 kReadWrite = 0x04;
inline constexpr u32 kWriteCopy = 0x08;
inline constexpr u32 kExecute = 0x10;
inline constexpr u32 kExecuteRead = 0x20;
inline constexpr u32 kExecuteReadWrite = 0x40;
inline constexpr u32 kExecuteWriteCopy = 0x80;
inline constexpr u32 kGuard = 0x100;

// The bytes of an answer up to and including the protection field: a shorter
// answer says nothing of the memory.
inline constexpr usize kAnswerNeeded = __builtin_offsetof(MemoryBasicInformation, type);

// Whether memory of this protection may be read, or written; guard pages may be neither.
inline bool readable_protection(u32 protect) {
  if ((protect & kGuard) != 0) return false;
  switch (protect & 0xFF) {
    case kReadOnly:
    case kReadWrite:
    case kWriteCopy:
    case kExecuteRead:
    case kExecuteReadWrite:
    case kExecuteWriteCopy:
      return true;
    default:
      return false;
  }
}
inline bool writable_protection(u32 protect) {
  if ((protect & kGuard) != 0) return false;
  switch (protect & 0xFF) {
    case kReadWrite:
    case kWriteCopy:
    case kExecuteReadWrite:
    case kExecuteWriteCopy:
      return true;
    default:
      return false;
  }
}
}  // namespace memory

}  // namespace drelk
