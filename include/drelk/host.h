// drelk/host.h: everything a host program needs to load and drive a drelk mod
// (for example drelk_brantel.dll): the LinkTable it fills, the GameTable it may
// hand over, the entry points and their results, and the rules of order and
// threads. Plain C99, also valid C++; it includes nothing when the compiler
// names the fixed-width types itself (GCC, clang), <stdint.h> and <stddef.h>
// otherwise. examples/host/ is a small working host.
//
// A mod is a Windows x64 DLL without imports and without an entry point:
// loading it runs none of its code. The host
//   1. loads the DLL and finds its exports (GetProcAddress),
//   2. checks the LinkTable's magic and version, fills every other field and
//      sets `ready` last; it may store a GameTable in DRELK_GAME_TABLE,
//   3. redirects the game's cheat-input handler, which the game calls once per
//      frame, to drelk_input_hook, with `continuation` pointing at the
//      handler's own code,
//   4. may queue actions by name from any thread (drelk_queue_action), and
//      call the mods' commands through the bus (drelk/bus.h) on the thread
//      that runs the game's frames,
//   5. calls drelk_unload before it unloads or replaces the DLL.
//
// GetProcAddress gives every export as a FARPROC, a function pointer. Cast it
// on to drelk_queue_action_fn or drelk_unload_fn (through void (*)(void),
// which GCC's -Wcast-function-type lets through). DRELK_LINK and
// DRELK_GAME_TABLE are data, and ISO C has no cast from a function pointer to
// an object pointer (-Wpedantic warns of one): copy the address out instead,
// `FARPROC p = GetProcAddress(dll, "DRELK_LINK"); void* link; memcpy(&link,
// &p, sizeof link);` (examples/host/host.c: data_export).
//
// Ordering and threads:
// - Fill the table and set `ready` before the first drelk_input_hook call;
//   store DRELK_GAME_TABLE before that call too, or never. The first call
//   reads `ready` once: a table it finds unusable (`ready` 0) stops the mod for
//   good, silently. Set `ready` last: on the thread that then calls the hook a
//   plain store after the others is enough; from another thread store it with
//   release order (InterlockedExchange, C11 atomic_store), so that the hook's
//   thread sees every field written before it. drelk_queue_action reads it
//   too, at every call.
// - drelk_input_hook runs on whichever game thread calls the handler. The
//   first call links the table and starts the mod up on its thread, which
//   becomes the home thread: the mod's actions, timers, menu and game calls
//   run there only. That call runs no frame work; every later call runs one
//   frame ("tick"). Calls that overlap do nothing but pass on; a call on
//   another thread while the home thread keeps calling only hands the hotkey
//   presses it sees to the home thread. When the home thread has been silent
//   for over 500 ms, the next calling thread takes over.
// - drelk_queue_action may be called on any thread at any time; it never
//   waits but for the host's own `lock`. The action runs in a later tick, on
//   the home thread.
// - drelk_unload may be called on any thread, but not from inside a service
//   the library is calling (it would wait for itself and give up: busy). It
//   waits up to about 250 ms for a running tick. Afterwards the hook still
//   passes every call on; remove the redirect and make sure no thread is inside
//   an entry point before FreeLibrary. A stopped copy never starts again: load
//   a fresh copy (with its own LinkTable) to run the mod again.
// - The services are called on the thread of whichever entry point runs: the
//   home thread, any thread in drelk_queue_action, the thread of drelk_unload
//   (which also runs the mod's unload hooks), the thread of a caller of the
//   mod's command entry. They must be thread-safe.
//
// Across versions: the magic "DRLKLNK1" and `version` name this layout. A host
// built against this header checks both before it writes anything; a library
// that carries another magic or version has another layout. For layout 2 the
// offsets, the cell convention, the services' signatures and the results below
// are fixed; a change to any of them comes with a new version number.
#ifndef DRELK_HOST_H
#define DRELK_HOST_H

#if defined(__UINT64_TYPE__) && defined(__INT64_TYPE__) && defined(__SIZE_TYPE__)
typedef __UINT8_TYPE__ drelk_u8;
typedef __UINT16_TYPE__ drelk_u16;
typedef __UINT32_TYPE__ drelk_u32;
typedef __INT32_TYPE__ drelk_i32;
typedef __UINT64_TYPE__ drelk_u64;
typedef __INT64_TYPE__ drelk_i64;
typedef __SIZE_TYPE__ drelk_usize;
#define DRELK_OFFSETOF(type, field) __builtin_offsetof(type, field)
#else
#include <stddef.h>
#include <stdint.h>
typedef uint8_t drelk_u8;
typedef uint16_t drelk_u16;
typedef uint32_t drelk_u32;
typedef int32_t drelk_i32;
typedef uint64_t drelk_u64;
typedef int64_t drelk_i64;
typedef size_t drelk_usize;
#define DRELK_OFFSETOF(type, field) offsetof(type, field)
#endif

// A UTF-16 code unit, as in the paths CreateFileW takes.
#if defined(__cplusplus)
typedef char16_t drelk_char16;
#else
typedef drelk_u16 drelk_char16;
#endif

// Every call between the host and the library, in both directions, uses the
// Windows x64 calling convention (rcx, rdx, r8, r9, xmm0-xmm3, 32 bytes of home
// space). That is the platform's own on Windows; elsewhere (the native builds
// of the test bench) DRELK_CALL asks the compiler for it.
#if defined(_WIN32)
#define DRELK_CALL
#elif defined(__GNUC__)
#define DRELK_CALL __attribute__((ms_abi))
#else
#error "drelk/host.h: this compiler has no way to ask for the Windows x64 calling convention"
#endif

// How the declarations below name the DLL's exports. A host that links the
// DLL's import library may define it as __declspec(dllimport) first; a host
// that uses GetProcAddress needs nothing.
#ifndef DRELK_API
#if defined(_WIN32)
#define DRELK_API
#else
#define DRELK_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Services: what the host offers, each as the Win32 or C function it behaves
// like. Handles are the Win32 HANDLE values, as 64-bit numbers.

// HeapAlloc/malloc: a block of `size` bytes, aligned to 16 bytes, or null.
// A null result is fatal: the mod reports it and calls `terminate`. The
// library never asks for 0 bytes.
typedef void*(DRELK_CALL* drelk_alloc_fn)(drelk_usize size);
// HeapFree/free: takes back any block from `alloc` or `realloc`; the library
// never passes null.
typedef void(DRELK_CALL* drelk_free_fn)(void* block);
// HeapReAlloc/realloc: keeps the contents up to the smaller size; null on
// failure (fatal). The library does not call it at present, but it must be
// there, with realloc's contract: realloc(NULL, n) is alloc(n).
typedef void*(DRELK_CALL* drelk_realloc_fn)(void* block, drelk_usize size);
// ExitProcess: ends the process after a fatal error; the library does not expect it to return.
typedef void(DRELK_CALL* drelk_terminate_fn)(void);
// memcpy and memmove.
typedef void*(DRELK_CALL* drelk_memcpy_fn)(void* to, const void* from, drelk_usize count);
// memset.
typedef void*(DRELK_CALL* drelk_memset_fn)(void* to, int value, drelk_usize count);
// memcmp: both the zero test and the sign are used (names are sorted with it).
typedef int(DRELK_CALL* drelk_memcmp_fn)(const void* a, const void* b, drelk_usize count);
// __CxxFrameHandler3 of the C++ runtime (msvcrt.dll, vcruntime140.dll): the
// exception frame handler the library's unwind data names. The library throws
// nothing; it is reached only when an exception unwinds through its frames.
typedef int(DRELK_CALL* drelk_frame_handler_fn)(void* record, void* frame, void* context, void* dispatcher);
// GetCurrentThreadId.
typedef drelk_u32(DRELK_CALL* drelk_thread_id_fn)(void);
// Sleep (milliseconds).
typedef void(DRELK_CALL* drelk_sleep_fn)(drelk_u32 milliseconds);
// AcquireSRWLockExclusive and ReleaseSRWLockExclusive, on a pointer-sized lock
// word that starts as 0. Every mod in the process must get the same pair: they
// share lock words in the bus region.
typedef void(DRELK_CALL* drelk_lock_fn)(drelk_u64* lock_word);
// QueryPerformanceCounter and QueryPerformanceFrequency: non-zero on success.
typedef drelk_i32(DRELK_CALL* drelk_counter_fn)(drelk_i64* out);
// OutputDebugStringA: a NUL-terminated 8-bit text, one line of the mod's log
// behind "drelk: ". Every text ends in CR LF ("\r\n"); a fatal error's report
// holds a line feed before its last line too.
typedef void(DRELK_CALL* drelk_debug_output_fn)(const char* text);
// CreateFileW (path, access, share mode, null, disposition, attributes, null):
// a handle; 0 and all-ones (INVALID_HANDLE_VALUE) both mean failure, and the
// thread's last error (GetLastError) says why: the log names it.
typedef drelk_u64(DRELK_CALL* drelk_create_file_fn)(const drelk_char16* path, drelk_u32 access, drelk_u32 share,
                                                    void* security, drelk_u32 disposition, drelk_u32 attributes,
                                                    void* template_file);
// ReadFile and WriteFile (handle, buffer, count, out count done, null): non-zero on success.
typedef drelk_i32(DRELK_CALL* drelk_read_write_fn)(drelk_u64 handle, void* buffer, drelk_u32 count, drelk_u32* done,
                                                   void* overlapped);
// FlushFileBuffers and CloseHandle.
typedef drelk_i32(DRELK_CALL* drelk_handle_fn)(drelk_u64 handle);
// GetModuleFileNameW, always called with a null module (the process's
// executable): the length in characters. The game's folder, where drelk.log
// and drelk.toml live, is the folder of that path.
typedef drelk_u32(DRELK_CALL* drelk_module_file_name_fn)(void* module, drelk_char16* buffer, drelk_u32 capacity);

// ---------------------------------------------------------------------------
// The LinkTable, exported as DRELK_LINK: 4328 bytes, little-endian.
//
// Every service field holds the address of a cell, a pointer-sized word of the
// host's, and the cell holds the service's entry address: the library reads
// the cell afresh at every call, so a host may swap a service by writing its
// cell. No service may be null: start-up stops with one debug line
// ("drelk: link: the host left the service `...` empty; the mod does not run",
// when debug_output is there) if any service field or its cell is null, and
// no entry point calls a service of such a table.

#define DRELK_LINK_MAGIC "DRLKLNK1"  // the first 8 bytes (no NUL)
#define DRELK_LINK_VERSION 2u
#define DRELK_LINK_SIZE 4328u
#define DRELK_CONFIG_TEXT_SIZE 4096u

typedef struct drelk_link_table {
  char magic[8];                  // 0, in the image: "DRLKLNK1"
  drelk_u32 version;              // 8, in the image: 2; the library never reads it back
  drelk_i32 ready;                // 12, host: non-zero once everything else is filled; set it last
  drelk_u64 game_base;            // 16, host: the game module's load address (see "The game" below)
  drelk_u64 continuation;         // 24, host: where the hooked handler's own code goes on (see drelk_input_hook)
  drelk_u64 unused_32;            // 32, not read
  drelk_u32 game_timestamp;       // 40, host: the game executable's build stamp (its PE TimeDateStamp)
  drelk_u32 mod_slot;             // 44, host: DRELK_MOD_SLOT(index, count), see below
  drelk_alloc_fn* alloc;          // 48
  drelk_free_fn* free;            // 56
  drelk_realloc_fn* realloc;      // 64
  drelk_terminate_fn* terminate;  // 72
  drelk_memcpy_fn* memcpy;        // 80
  drelk_memcpy_fn* memmove;       // 88
  drelk_memset_fn* memset;        // 96
  drelk_memcmp_fn* memcmp;        // 104
  drelk_frame_handler_fn* frame_handler;        // 112
  drelk_u64 unused_120;                         // 120, not read
  drelk_thread_id_fn* current_thread_id;        // 128
  drelk_sleep_fn* sleep_ms;                     // 136
  drelk_lock_fn* lock;                          // 144
  drelk_lock_fn* unlock;                        // 152
  drelk_counter_fn* perf_counter;               // 160
  drelk_counter_fn* perf_frequency;             // 168
  drelk_debug_output_fn* debug_output;          // 176
  drelk_create_file_fn* create_file;            // 184
  drelk_read_write_fn* read_file;               // 192
  drelk_read_write_fn* write_file;              // 200
  drelk_handle_fn* flush_file;                  // 208
  drelk_handle_fn* close_handle;                // 216
  drelk_module_file_name_fn* module_file_name;  // 224
  // 232, host: settings text for the framework, UTF-8, in the format of
  // drelk.toml; it ends at its first NUL, or fills all 4096 bytes. Text that is
  // not UTF-8 counts as empty. drelk.toml in the game's folder overrides it.
  char config_text[DRELK_CONFIG_TEXT_SIZE];
} drelk_link_table;

// `mod_slot`: the low 16 bits are this mod's index among the mods the host
// runs, from 0; the high 16 bits are their number, 0 counting as 1. With more
// than one mod the log is mods\<mod>.log in the game's folder, else drelk.log.
#define DRELK_MOD_SLOT(index, count) (((drelk_u32)(count) << 16) | (0xFFFFu & (drelk_u32)(index)))

// ---------------------------------------------------------------------------
// The game.
//
// `game_base` must hold the load address of the game module: 8-byte aligned,
// at least 0x10000, with DRELK_GAME_EXTENT bytes of readable memory from there,
// all below 0x7FFFFFFF0000 (checked through the system's VirtualQueryEx where
// the process has it). The
// game's functions and data are reached at fixed offsets from it, valid for one
// build: `game_timestamp` must be DRELK_GAME_TIMESTAMP. Otherwise the first
// frame writes one line that says why ("game: ...") and the mod stays stopped;
// every entry point keeps its results and the hook keeps passing calls on.
//
// A zeroed block of DRELK_GAME_EXTENT bytes with the right `game_timestamp`
// passes these checks: the mod runs, but the game has no player and no notice
// facility, so Brantel's removal pass finds nothing to do and actions that
// need the player or the notice fail with "not in game (no player yet)".
//
// Without a game (a test host, say), call the hook all the same: give
// `continuation` a function of the host's own, and call drelk_input_hook
// through a pointer of that function's type as if it were that function. The
// hook enters it with the same arguments and its result comes back
// (examples/host/ does this with a handler of five arguments); `game_base` 0
// or any block that fails the checks above only stops the mod, with its line.

#define DRELK_GAME_TIMESTAMP 0x6AF783D4u
#define DRELK_GAME_EXTENT 0xABBE8D0u

// The GameTable: optional, the host's own record, handed over through
// DRELK_GAME_TABLE. It tells where the game's import slots (8-byte words of
// its import address table, holding the system functions' addresses) lie.
// Without one, the built-in places of the known build are used. The bus takes
// VirtualAlloc from there to create its region, VirtualQueryEx and
// GetCurrentProcess to find it; without them the mod runs alone and says so in
// its log.
#define DRELK_GAME_TABLE_MAGIC "DRLKGTB1"  // the first 8 bytes (no NUL)
#define DRELK_GAME_TABLE_VERSION 1u

// The import slots a GameTable names, in its order. This library reads only
// the three of the bus: VirtualAlloc creates the region, VirtualQueryEx and
// GetCurrentProcess (both) find one another mod created. Without VirtualAlloc
// a mod only joins; without either of the other two it only creates, at the
// first address if it is free; without any it runs alone ("bus: not available
// (NoImports)"). The others may stay 0.
enum drelk_game_import {
  DRELK_IMPORT_GET_FILE_ATTRIBUTES_W,  // not read
  DRELK_IMPORT_CREATE_DIRECTORY_W,     // not read
  DRELK_IMPORT_DELETE_FILE_W,          // not read
  DRELK_IMPORT_MOVE_FILE_EX_W,         // not read
  DRELK_IMPORT_FIND_FIRST_FILE_W,      // not read
  DRELK_IMPORT_FIND_NEXT_FILE_W,       // not read
  DRELK_IMPORT_FIND_CLOSE,             // not read
  DRELK_IMPORT_VIRTUAL_ALLOC,          // the bus: creating the region
  DRELK_IMPORT_VIRTUAL_QUERY_EX,       // the bus: finding the region
  DRELK_IMPORT_GET_CURRENT_PROCESS,    // the bus: finding the region
  DRELK_IMPORT_LOAD_LIBRARY_EX_W,      // not read
  DRELK_IMPORT_LOAD_LIBRARY_EX_A,      // not read
  DRELK_GAME_IMPORT_COUNT
};

typedef struct drelk_game_table {
  char magic[8];            // 0: "DRLKGTB1"
  drelk_u32 version;        // 8: 1; a record with another magic or version is ignored
  drelk_u8 unused_12[216];  // 12, not read
  // 228: per drelk_game_import, the offset from `game_base` of the game's
  // import slot for that function, inside the first DRELK_GAME_EXTENT bytes;
  // 0 = not available. A null slot counts as not available too.
  drelk_u32 import_slots[DRELK_GAME_IMPORT_COUNT];
} drelk_game_table;

// ---------------------------------------------------------------------------
// The bus: a 256 KiB region that the mods of this family in one process share,
// at the first free one of four fixed addresses (drelk/bus.h has them, with
// its layout and rules). The host must keep these addresses free and write
// nothing there; it may call the mods' commands through it as drelk/bus.h says.

// ---------------------------------------------------------------------------
// The DLL's exports.

// The LinkTable. The library writes its first 12 bytes in its image; the host
// fills the rest.
extern DRELK_API drelk_link_table DRELK_LINK;

// A pointer-sized slot, null in the image, for the host's GameTable. The
// library takes a record with the right magic and version at the start of
// every drelk_input_hook call; clearing the slot later withdraws nothing.
extern DRELK_API drelk_game_table* DRELK_GAME_TABLE;

// The per-frame entry. It has no signature of its own: redirect the game's
// cheat-input handler here, so that the game enters it with the handler's
// arguments. It saves rcx, rdx, r8, r9 and xmm0-xmm3, leaves the caller's stack
// alone, does the frame work and restores them, then jumps (not calls) to
// `continuation`, which must run the handler's own code (for example a
// trampoline with the instructions the redirect replaced, then a jump back).
// The handler therefore sees exactly its arguments, integer, floating-point and
// on the stack, and returns its own result straight to the game, on every
// call including the first. Never call it in any other way.
DRELK_API void drelk_input_hook(void);

// Asks for the action `name` (`length` bytes of UTF-8, no terminator needed)
// to run in a later tick on the home thread: one of drelk_queue_result.
DRELK_API drelk_i32 DRELK_CALL drelk_queue_action(const char* name, drelk_usize length);
typedef drelk_i32(DRELK_CALL* drelk_queue_action_fn)(const char* name, drelk_usize length);

// Stops this copy of the mod for good, switches its effects off, hides its
// menu and withdraws it from the bus: one of drelk_unload_result.
DRELK_API drelk_i32 DRELK_CALL drelk_unload(void);
typedef drelk_i32(DRELK_CALL* drelk_unload_fn)(void);

// The DLL also exports memcpy, memmove, memset, memcmp, bcmp (to the memcmp
// service), __CxxFrameHandler3 (to frame_handler) and the datum _fltused. The
// library's own code calls these names, and each one jumps on to the host's
// service in the LinkTable; a host needs none of them and must not call them
// before the table is filled.

// Results of drelk_queue_action, the first that applies in this order.
enum drelk_queue_result {
  DRELK_QUEUE_NOT_UTF8 = -4,        // the name is not valid UTF-8 (even before linking)
  DRELK_QUEUE_NOT_STARTED = -3,     // not linked yet (no frame call so far), link not usable (`ready` 0, or a
                                    // service missing), or not started
  DRELK_QUEUE_STOPPED = -2,         // the mod is stopped, or a fatal error is ending the process
  DRELK_QUEUE_NO_SUCH_ACTION = -1,  // no action has that name (checked only between ticks: during a
                                    // tick the name is queued unchecked, and the tick logs it)
  DRELK_QUEUE_QUEUED = 0            // queued; it runs in a later tick
};

// Results of drelk_unload.
enum drelk_unload_result {
  DRELK_UNLOAD_BUSY = -1,       // a tick ran on for 251 attempts 1 ms apart, or a fatal error is being
                                // reported (at once then); nothing changed, try again
  DRELK_UNLOAD_STOPPED = 0,     // a running mod was stopped
  DRELK_UNLOAD_NOT_RUNNING = 1  // the link is not usable or a service is missing (nothing changed), or the mod
                                // was not running
                                // (it is stopped now, for good)
};

// Every service field of the LinkTable, in layout order, as X(field): for a
// host that checks its own table before it sets `ready`.
// clang-format off
#define DRELK_LINK_SERVICES(X)                                                 \
  X(alloc) X(free) X(realloc) X(terminate)                                     \
  X(memcpy) X(memmove) X(memset) X(memcmp) X(frame_handler)                    \
  X(current_thread_id) X(sleep_ms) X(lock) X(unlock)                           \
  X(perf_counter) X(perf_frequency) X(debug_output)                            \
  X(create_file) X(read_file) X(write_file) X(flush_file) X(close_handle)      \
  X(module_file_name)
// clang-format on

// ---------------------------------------------------------------------------
// Layout checks, in C99 (a negative array size fails), C11 and C++.
#if defined(__cplusplus)
#define DRELK_LAYOUT_CHECK(name, condition) static_assert(condition, "drelk/host.h: " #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define DRELK_LAYOUT_CHECK(name, condition) _Static_assert(condition, "drelk/host.h: " #name)
#else
#define DRELK_LAYOUT_CHECK(name, condition) typedef char drelk_layout_check_##name[(condition) ? 1 : -1]
#endif

#define DRELK_LINK_AT(field, offset) DRELK_LAYOUT_CHECK(field, DRELK_OFFSETOF(drelk_link_table, field) == (offset))
DRELK_LAYOUT_CHECK(pointers_are_64_bit, sizeof(void*) == 8);
DRELK_LAYOUT_CHECK(link_table_size, sizeof(drelk_link_table) == DRELK_LINK_SIZE);
DRELK_LINK_AT(version, 8);
DRELK_LINK_AT(ready, 12);
DRELK_LINK_AT(game_base, 16);
DRELK_LINK_AT(continuation, 24);
DRELK_LINK_AT(game_timestamp, 40);
DRELK_LINK_AT(mod_slot, 44);
DRELK_LINK_AT(alloc, 48);
DRELK_LINK_AT(free, 56);
DRELK_LINK_AT(realloc, 64);
DRELK_LINK_AT(terminate, 72);
DRELK_LINK_AT(memcpy, 80);
DRELK_LINK_AT(memmove, 88);
DRELK_LINK_AT(memset, 96);
DRELK_LINK_AT(memcmp, 104);
DRELK_LINK_AT(frame_handler, 112);
DRELK_LINK_AT(current_thread_id, 128);
DRELK_LINK_AT(sleep_ms, 136);
DRELK_LINK_AT(lock, 144);
DRELK_LINK_AT(unlock, 152);
DRELK_LINK_AT(perf_counter, 160);
DRELK_LINK_AT(perf_frequency, 168);
DRELK_LINK_AT(debug_output, 176);
DRELK_LINK_AT(create_file, 184);
DRELK_LINK_AT(read_file, 192);
DRELK_LINK_AT(write_file, 200);
DRELK_LINK_AT(flush_file, 208);
DRELK_LINK_AT(close_handle, 216);
DRELK_LINK_AT(module_file_name, 224);
DRELK_LINK_AT(config_text, 232);
// The list above names every pointer-sized field from `alloc` to `config_text` but `unused_120`.
#define DRELK_SERVICE_BYTE(field) char field;
typedef struct drelk_link_service_list {
  DRELK_LINK_SERVICES(DRELK_SERVICE_BYTE)
} drelk_link_service_list;
#undef DRELK_SERVICE_BYTE
#define DRELK_SERVICE_SPAN (DRELK_OFFSETOF(drelk_link_table, config_text) - DRELK_OFFSETOF(drelk_link_table, alloc))
DRELK_LAYOUT_CHECK(service_list, sizeof(drelk_link_service_list) == DRELK_SERVICE_SPAN / 8 - 1);
#undef DRELK_SERVICE_SPAN
DRELK_LAYOUT_CHECK(game_table_slots, DRELK_OFFSETOF(drelk_game_table, import_slots) == 228);
DRELK_LAYOUT_CHECK(game_table_size, sizeof(drelk_game_table) == 228 + 4 * DRELK_GAME_IMPORT_COUNT);
#undef DRELK_LINK_AT

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // DRELK_HOST_H
