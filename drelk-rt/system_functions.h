#pragma once
// System functions without an import table. The window and keyboard functions
// are looked up by name in the export tables of system libraries already
// loaded in the process, found through the loader's module list; the memory
// and file functions are taken from the game executable's own import slots.
#include "base/link.h"
#include "base/optional.h"
#include "base/string_view.h"

namespace drelk {

// --- Loaded modules and their exports ---------------------------------------

// The base address of the first loaded module whose base name equals `name`
// (ASCII letters fold; other characters never match), or nothing. Entries
// whose name length exceeds their name buffer are skipped.
Optional<uptr> find_module(StringView name);

// The address of the function that the 64-bit image at `module_base` exports
// as `name` (exact bytes), following forwarder texts ("module.Function") to
// other loaded modules; a lookup at `depth` 5 or more is refused, so at most
// four forwarders are followed. Nothing beyond the image's SizeOfImage bytes
// is read: headers, tables, names or forwarder texts that lie outside them, or
// code outside them, give nothing.
Optional<uptr> find_export(uptr module_base, StringView name, u32 depth = 0);

// --- The keyboard snapshot's functions --------------------------------------

using GetCurrentProcessIdFn = u32(DRELK_HOSTCALL*)();
using GetAsyncKeyStateFn = i16(DRELK_HOSTCALL*)(i32 virtual_key);
using GetForegroundWindowFn = void*(DRELK_HOSTCALL*)();
using GetWindowThreadProcessIdFn = u32(DRELK_HOSTCALL*)(void* window, u32* process_id);

struct SystemFunctions {
  GetCurrentProcessIdFn get_current_process_id;
  GetAsyncKeyStateFn get_async_key_state;
  GetForegroundWindowFn get_foreground_window;
  GetWindowThreadProcessIdFn get_window_thread_process_id;
};

// Looks the four functions up in the loaded "kernelbase.dll" (else
// "kernel32.dll") and "user32.dll"; false when any is missing.
bool resolve_system_functions(SystemFunctions& out);

// A table that is resolved once for all threads. The state goes from 0 (not
// attempted) through 1 (one thread resolving, the others wait) to 2 (valid
// for the library's life) or 3 (failed for good).
template <class Table>
class ResolvedOnce {
 public:
  using Resolver = bool (*)(Table& out);
  constexpr explicit ResolvedOnce(Resolver resolve) : resolve_(resolve) {}

  // The table, or null when it can't be resolved. Safe from any thread.
  const Table* get();

 private:
  Resolver resolve_;
  u8 state_ = 0;
  Table table_ = {};
};

using SystemFunctionsOnce = ResolvedOnce<SystemFunctions>;

// The library's one table.
const SystemFunctions* system_functions();

// --- The system's memory and lock functions ---------------------------------

using VirtualQueryExFn = usize(DRELK_HOSTCALL*)(void* process, const void* address, void* info, usize length);
using GetCurrentProcessFn = void*(DRELK_HOSTCALL*)();
using TryAcquireLockFn = u8(DRELK_HOSTCALL*)(u64* lock_word);

// Found in the loaded "kernelbase.dll", else "kernel32.dll", never through the
// game: they are what tells whether the game's memory is there at all. Each
// entry may be null on its own.
struct MemoryFunctions {
  VirtualQueryExFn virtual_query_ex;
  GetCurrentProcessFn get_current_process;
  // The non-waiting form of the host's `lock` service (TryAcquireSRWLockExclusive).
  TryAcquireLockFn try_acquire_lock;
};

// Fills what it finds; false when it finds none of the three.
bool resolve_memory_functions(MemoryFunctions& out);
// The library's one table, or null when neither module offers any of them.
const MemoryFunctions* memory_functions();

// --- The game's import slots ------------------------------------------------

struct GameImportRow {
  StringView name;
  u32 slot_offset;     // of the game's 8-byte slot, from the module base
  StringView library;  // where the game imports it from; not used by the lookup
};

// The built-in table for the game build kKnownGameTimestamp. The row index is
// also the index into the GameTable's list of slot offsets.
inline constexpr usize kGameImportCount = DRELK_GAME_IMPORT_COUNT;
extern const GameImportRow kGameImports[kGameImportCount];

// Byte offset of the GameTable's 12 u32 slot offsets.
inline constexpr usize kGameTableSlotOffsets = __builtin_offsetof(GameTable, import_slots);

// The address in the game's import slot for `name`, or nothing. Needs a usable
// link; the slot's place comes from the stored GameTable, or from the
// built-in table on the known build only.
Optional<uptr> game_import(StringView name);

// The same lookup on explicit inputs, without the link check. A slot that does
// not lie inside the module's first kGameExtent bytes gives nothing.
Optional<uptr> game_import_from(const GameTable* game_table, u32 game_timestamp, uptr game_base, StringView name);

// A caller's cached pointer: 0 not yet resolved, 1 failed (never retried),
// else the address. Returns the address, or 0 when it is unavailable. Without
// a usable link nothing is attempted and nothing is cached.
uptr cached_game_import(uptr& cache, StringView name);

// A game-import function with its cache, for the library's static data.
template <class Fn>
class GameImport {
 public:
  constexpr explicit GameImport(StringView name) : name_(name) {}
  // Null when unavailable. Home thread only: the cache is a plain word.
  Fn get() { return reinterpret_cast<Fn>(cached_game_import(cached_, name_)); }

 private:
  StringView name_;
  uptr cached_ = 0;
};

// The memory functions the bus takes from the game's imports.
using VirtualAllocFn = void*(DRELK_HOSTCALL*)(void* address, usize size, u32 allocation_type, u32 protect);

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
}  // namespace memory

}  // namespace drelk

#if !defined(_WIN32)
// Native builds have no `gs` segment: the process environment block comes from
// the bench, which stores its address here.
extern "C" DRELK_EXPORT void* drelk_native_peb;
#endif
