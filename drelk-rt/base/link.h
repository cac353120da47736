#pragma once
// The library's side of the host contract, whose layouts are those of
// include/drelk/host.h: the C types under the library's names, and the checks
// of the LinkTable and of the GameTable slot.
#include "drelk-rt/base/types.h"
#include "include/drelk/host.h"

namespace drelk {

// The host contract's C types under the library's names.
using AllocFn = drelk_alloc_fn;
using FreeFn = drelk_free_fn;
using ReallocFn = drelk_realloc_fn;
using TerminateFn = drelk_terminate_fn;
using MemcpyFn = drelk_memcpy_fn;
using MemsetFn = drelk_memset_fn;
using MemcmpFn = drelk_memcmp_fn;
using FrameHandlerFn = drelk_frame_handler_fn;
using ThreadIdFn = drelk_thread_id_fn;
using SleepFn = drelk_sleep_fn;
using LockFn = drelk_lock_fn;
using CounterFn = drelk_counter_fn;
using DebugOutputFn = drelk_debug_output_fn;
using CreateFileFn = drelk_create_file_fn;
using ReadWriteFn = drelk_read_write_fn;
using HandleFn = drelk_handle_fn;
using ModuleFileNameFn = drelk_module_file_name_fn;

using LinkTable = drelk_link_table;
using GameTable = drelk_game_table;

inline constexpr usize kConfigTextSize = DRELK_CONFIG_TEXT_SIZE;
inline constexpr u32 kKnownGameTimestamp = DRELK_GAME_TIMESTAMP;

// Reads a field that another thread (the host) may have written.
template <class T>
inline T read_shared(const T& field) {
  return *static_cast<const volatile T*>(&field);
}

// The address recorded as linked on the first frame call; null before it.
LinkTable* linked_table();
void record_link();
// linked is set, the magic is right and the host has set `ready`.
bool link_usable();

// The name of the first service whose field or cell the host left null; null
// when every service is there.
const char* missing_service();
// The link is usable and every service is there: only then does an entry call
// a service.
inline bool link_complete() { return link_usable() && missing_service() == nullptr; }

// Takes the pointer in DRELK_GAME_TABLE when its head is valid; a slot that
// fails the test changes nothing.
void accept_game_table();
const GameTable* validated_game_table();

}  // namespace drelk
