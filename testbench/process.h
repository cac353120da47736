#pragma once
// The simulated process: a process environment block with the loader's list
// of loaded modules, laid out as the 64-bit Windows loader keeps them, and the
// memory functions VirtualAlloc, VirtualQueryEx and GetCurrentProcess on top of
// the host system's virtual memory.
//
// Written from the system's side, independently of the library: the record
// layouts here are this file's own copy, so that a slip on either side shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drelk-rt/base/types.h"
#include "testbench/non_copyable.h"
#include "testbench/pe_image.h"
#include "testbench/simulated_host.h"

namespace testbench {

// One entry of the loader's list. The base name is UTF-16; an entry can be
// bent the ways a loader list may surprise a reader.
struct LoaderEntry {
  std::uint64_t base = 0;
  std::u16string name;
  bool null_buffer = false;  // the base name's buffer pointer is null
  int length_bytes = -1;     // the base name's byte length, when not 2 × its characters
  int buffer_bytes = -1;     // the size it gives for the buffer, when not 2 × its characters + 2
};

// How the in-memory-order list ends after its last entry.
enum class ListEnd {
  Head,      // back at the list head, as the loader keeps it
  NullLink,  // a null forward link
  SelfLoop,  // the last entry links to itself and never comes back
};

class Process : NonCopyable {
 public:
  Process();
  ~Process();

  // The process environment block (what gs:[0x60] holds on Windows).
  void* peb() const { return peb_.get(); }

  // Appends an entry to the module lists (in memory order as added).
  void add_entry(const LoaderEntry& entry);
  void add_module(std::u16string name, std::uint64_t base) { add_entry({base, std::move(name)}); }
  // Builds an image from `description`, keeps it alive with the process and lists it
  // under `name`; returns the image.
  const PeImage& load(std::u16string name, const ImageDescription& description);
  // Takes every entry with this exact name out of the lists.
  void unload(const std::u16string& name);
  void set_list_end(ListEnd end);

 private:
  struct Entry;
  void relink();

  std::unique_ptr<std::uint64_t[]> peb_;
  std::unique_ptr<std::uint64_t[]> loader_data_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<std::unique_ptr<PeImage>> images_;
  ListEnd end_ = ListEnd::Head;
};

// --- Memory -----------------------------------------------------------------

// The Windows values of page states, types and protections.
namespace memory {
inline constexpr std::uint32_t kCommit = 0x1000;
inline constexpr std::uint32_t kReserve = 0x2000;
inline constexpr std::uint32_t kFree = 0x10000;
inline constexpr std::uint32_t kPrivate = 0x20000;
inline constexpr std::uint32_t kMapped = 0x40000;
inline constexpr std::uint32_t kNoAccess = 0x01;
inline constexpr std::uint32_t kReadOnly = 0x02;
inline constexpr std::uint32_t kReadWrite = 0x04;
inline constexpr std::uint32_t kWriteCopy = 0x08;
inline constexpr std::uint32_t kExecute = 0x10;
inline constexpr std::uint32_t kExecuteRead = 0x20;
inline constexpr std::uint32_t kExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kExecuteWriteCopy = 0x80;
inline constexpr std::uint32_t kGuard = 0x100;
inline constexpr std::uint64_t kGranularity = 0x10000;
inline constexpr std::uint64_t kPage = 0x1000;
}  // namespace memory

// MEMORY_BASIC_INFORMATION as VirtualQueryEx writes it (48 bytes).
struct MemoryInfo {
  std::uint64_t base_address;
  std::uint64_t allocation_base;
  std::uint32_t allocation_protect;
  std::uint16_t partition_id;
  std::uint16_t reserved;
  std::uint64_t region_size;
  std::uint32_t state;
  std::uint32_t protect;
  std::uint32_t type;
  std::uint32_t reserved2;
};
static_assert(sizeof(MemoryInfo) == 48);

#if !defined(_WIN32)
// The functions as the game imports them (Windows x64 convention). Memory they
// allocate stays until release_memory, as on Windows for the process's life.
void* DRELK_HOSTCALL virtual_alloc(void* address, std::size_t size, std::uint32_t allocation_type,
                                   std::uint32_t protect);
std::size_t DRELK_HOSTCALL virtual_query_ex(void* process, const void* address, void* info, std::size_t length);
void* DRELK_HOSTCALL get_current_process();
// GetCurrentProcessId of the bench's process: 4242.
std::uint32_t DRELK_HOSTCALL current_process_id();

// Test set-up: memory at exactly `address` (page-aligned) with any protection
// and state, for a test that needs a place already taken; null when the range
// is not free.
void* map_memory(std::uint64_t address, std::size_t size, std::uint32_t protect, std::uint32_t state = memory::kCommit);
// Changes the protection of committed pages inside a mapped allocation.
bool protect_memory(std::uint64_t address, std::size_t size, std::uint32_t protect);
// Frees a whole allocation made by virtual_alloc or map_memory (by its base).
bool release_memory(std::uint64_t allocation_base);

// --- The system's own modules ------------------------------------------------

// The functions the bench's "kernelbase.dll" exports, each one left out when
// null: by default VirtualQueryEx and GetCurrentProcess over the bench's memory
// (above), TryAcquireSRWLockExclusive on the bench host's lock words, and
// GetCurrentProcessId. A test puts its own function in a slot to watch or bend
// the answers.
struct KernelExports {
  using VirtualQueryExFn = std::size_t(DRELK_HOSTCALL*)(void* process, const void* address, void* info,
                                                        std::size_t length);
  using GetCurrentProcessFn = void*(DRELK_HOSTCALL*)();
  using TryAcquireLockFn = std::uint8_t(DRELK_CALL*)(std::uint64_t* word);
  using CurrentProcessIdFn = std::uint32_t(DRELK_HOSTCALL*)();

  VirtualQueryExFn virtual_query_ex = &testbench::virtual_query_ex;
  GetCurrentProcessFn get_current_process = &testbench::get_current_process;
  TryAcquireLockFn try_acquire_lock = &Host::try_lock;
  CurrentProcessIdFn current_process_id = &testbench::current_process_id;
};

// Loads the bench's "kernelbase.dll", with `exports`, into `process`.
const PeImage& load_kernelbase(Process& process, KernelExports exports = {});
#endif

}  // namespace testbench
