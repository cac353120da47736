#pragma once
// The LinkTable: the one record through which the host hands the library every
// service it may use, and the optional GameTable slot beside it.
#include "types.h"

namespace drelk {

using AllocFn = void* (DRELK_HOSTCALL*)(usize size);
using FreeFn = void (DRELK_HOSTCALL*)(void* block);
using ReallocFn = void* (DRELK_HOSTCALL*)(void* block, usize size);
using TerminateFn = void (DRELK_HOSTCALL*)();
using MemcpyFn = void* (DRELK_HOSTCALL*)(void* to, const void* from, usize count);
using MemsetFn = void* (DRELK_HOSTCALL*)(void* to, int value, usize count);
using MemcmpFn = int (DRELK_HOSTCALL*)(const void* a, const void* b, usize count);
using FrameHandlerFn = int (DRELK_HOSTCALL*)(void* record, void* frame, void* context, void* dispatcher);
using ThreadIdFn = u32 (DRELK_HOSTCALL*)();
using SleepFn = void (DRELK_HOSTCALL*)(u32 milliseconds);
using LockFn = void (DRELK_HOSTCALL*)(u64* lock_word);
using CounterFn = i32 (DRELK_HOSTCALL*)(i64* out);
using DebugOutputFn = void (DRELK_HOSTCALL*)(const char* text);
using CreateFileFn = u64 (DRELK_HOSTCALL*)(const char16_t* path, u32 access, u32 share, void* security,
                                          u32 disposition, u32 attributes, void* template_file);
using ReadWriteFn = i32 (DRELK_HOSTCALL*)(u64 handle, void* buffer, u32 count, u32* done, void* overlapped);
using HandleFn = i32 (DRELK_HOSTCALL*)(u64 handle);
using ModuleFileNameFn = u32 (DRELK_HOSTCALL*)(void* module, char16_t* buffer, u32 capacity);

inline constexpr usize kConfigTextSize = 4096;

// Every service field holds the address of a cell; the cell holds the entry.
struct LinkTable {
  char magic[8];
  u32 version;
  i32 ready;
  u64 game_base;
  u64 continuation;
  u64 unused_32;
  u32 game_timestamp;
  u32 mod_slot;
  AllocFn* alloc;
  FreeFn* free;
  ReallocFn* realloc;
  TerminateFn* terminate;
  MemcpyFn* memcpy;
  MemcpyFn* memmove;
  MemsetFn* memset;
  MemcmpFn* memcmp;
  FrameHandlerFn* frame_handler;
  u64 unused_120;
  ThreadIdFn* current_thread_id;
  SleepFn* sleep_ms;
  LockFn* lock;
  LockFn* unlock;
  CounterFn* perf_counter;
  CounterFn* perf_frequency;
  DebugOutputFn* debug_output;
  CreateFileFn* create_file;
  ReadWriteFn* read_file;
  ReadWriteFn* write_file;
  HandleFn* flush_file;
  HandleFn* close_handle;
  ModuleFileNameFn* module_file_name;
  char config_text[kConfigTextSize];
};

static_assert(sizeof(LinkTable) == 4328);
static_assert(__builtin_offsetof(LinkTable, version) == 8);
static_assert(__builtin_offsetof(LinkTable, ready) == 12);
static_assert(__builtin_offsetof(LinkTable, game_base) == 16);
static_assert(__builtin_offsetof(LinkTable, continuation) == 24);
static_assert(__builtin_offsetof(LinkTable, game_timestamp) == 40);
static_assert(__builtin_offsetof(LinkTable, mod_slot) == 44);
static_assert(__builtin_offsetof(LinkTable, alloc) == 48);
static_assert(__builtin_offsetof(LinkTable, free) == 56);
static_assert(__builtin_offsetof(LinkTable, realloc) == 64);
static_assert(__builtin_offsetof(LinkTable, terminate) == 72);
static_assert(__builtin_offsetof(LinkTable, memcpy) == 80);
static_assert(__builtin_offsetof(LinkTable, memmove) == 88);
static_assert(__builtin_offsetof(LinkTable, memset) == 96);
static_assert(__builtin_offsetof(LinkTable, memcmp) == 104);
static_assert(__builtin_offsetof(LinkTable, frame_handler) == 112);
static_assert(__builtin_offsetof(LinkTable, current_thread_id) == 128);
static_assert(__builtin_offsetof(LinkTable, sleep_ms) == 136);
static_assert(__builtin_offsetof(LinkTable, lock) == 144);
static_assert(__builtin_offsetof(LinkTable, unlock) == 152);
static_assert(__builtin_offsetof(LinkTable, perf_counter) == 160);
static_assert(__builtin_offsetof(LinkTable, perf_frequency) == 168);
static_assert(__builtin_offsetof(LinkTable, debug_output) == 176);
static_assert(__builtin_offsetof(LinkTable, create_file) == 184);
static_assert(__builtin_offsetof(LinkTable, read_file) == 192);
static_assert(__builtin_offsetof(LinkTable, write_file) == 200);
static_assert(__builtin_offsetof(LinkTable, flush_file) == 208);
static_assert(__builtin_offsetof(LinkTable, close_handle) == 216);
static_assert(__builtin_offsetof(LinkTable, module_file_name) == 224);
static_assert(__builtin_offsetof(LinkTable, config_text) == 232);

// The optional record behind DRELK_GAME_TABLE; only its head is read here.
struct GameTableHead {
  char magic[8];
  u32 version;
};

inline constexpr u32 kKnownGameTimestamp = 0x6AF783D4;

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

// Takes the pointer in DRELK_GAME_TABLE when its head is valid; a slot that
// fails the test changes nothing.
void accept_game_table();
const GameTableHead* validated_game_table();

}  // namespace drelk

extern "C" {
extern DRELK_EXPORT drelk::LinkTable DRELK_LINK;
extern DRELK_EXPORT drelk::GameTableHead* DRELK_GAME_TABLE;
}
