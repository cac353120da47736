#pragma once
// System functions without an import table, looked up by name in the export
// tables of system libraries already loaded in the process, found through the
// loader's module list: the keyboard snapshot's window and key functions, and
// the memory query and try-lock that tell whether memory is there to be read.
#include "drelk-rt/base/link.h"
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string_view.h"
#include "drelk-rt/virtual_memory.h"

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

// --- The thread's last error ------------------------------------------------

// The calling thread's last system error code, what GetLastError would give:
// the LastErrorValue of its thread environment block, which the host's
// services leave as the Win32 functions they stand for do. Nothing when the
// block can't be had (a native build whose bench supplies none).
Optional<u32> last_system_error();

}  // namespace drelk

#if !defined(_WIN32)
// Native builds have no `gs` segment: the process environment block comes from
// the bench, which stores its address here, and the calling thread's
// environment block from the function the bench stores in drelk_native_teb.
extern "C" DRELK_EXPORT void* drelk_native_peb;
using NativeThreadBlockFn = void*(DRELK_HOSTCALL*)();
extern "C" DRELK_EXPORT NativeThreadBlockFn drelk_native_teb;
#endif
