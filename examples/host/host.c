// A small host for a drelk mod, in C, on the contract of drelk/host.h alone.
//
//   host.exe PATH-TO-MOD.dll
//
// It loads the mod, fills its LinkTable with real Win32 services, stands in
// for the game with a zeroed block of module memory (there is no player, so
// the mod runs but finds nobody to act on), calls the hook as the game's
// redirected cheat-input handler would, queues an action from a second thread,
// unloads the mod and frees the DLL. Each step prints one line; the mod's own
// log lines come through its debug output and are printed behind "  mod: ".
#include <drelk/host.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

// The game's cheat-input handler, as far as this host knows it: the hook is
// entered with its arguments and jumps on to its code (the continuation), so
// whatever the game passes in must come back out unchanged.
typedef double (*handler_fn)(long long a, double b, long long c, double d, long long e);

static double cheat_input_handler(long long a, double b, long long c, double d, long long e) {
  return (double)a * 3 + b * 5 + (double)c + d * 7 + (double)e * 11;
}

// GetProcAddress gives every export as a FARPROC, a function pointer. Code is
// cast on to its own type through void (*)(void), the type that GCC's
// -Wcast-function-type lets through; ISO C has no cast from a function
// pointer to an object pointer (-Wpedantic warns of one), so the address of a
// data export is copied out of the function pointer instead.
typedef void (*any_function)(void);

static any_function code_export(HMODULE module, const char* name) { return (any_function)GetProcAddress(module, name); }

static void* data_export(HMODULE module, const char* name) {
  FARPROC address = GetProcAddress(module, name);
  void* object;
  memcpy(&object, &address, sizeof object);
  return object;
}

// --- Services ---------------------------------------------------------------

static void* DRELK_CALL heap_alloc(drelk_usize size) { return HeapAlloc(GetProcessHeap(), 0, size); }

static void DRELK_CALL heap_free(void* block) {
  if (block != NULL) HeapFree(GetProcessHeap(), 0, block);
}

static void* DRELK_CALL heap_realloc(void* block, drelk_usize size) {
  if (block == NULL) return heap_alloc(size);
  return HeapReAlloc(GetProcessHeap(), 0, block, size);
}

static void DRELK_CALL end_process(void) { ExitProcess(3); }

// Handles travel as 64-bit numbers.
static drelk_u64 DRELK_CALL create_file(const drelk_char16* path, drelk_u32 access, drelk_u32 share, void* security,
                                        drelk_u32 disposition, drelk_u32 attributes, void* template_file) {
  return (drelk_u64)(UINT_PTR)CreateFileW((const wchar_t*)path, access, share, (SECURITY_ATTRIBUTES*)security,
                                          disposition, attributes, (HANDLE)template_file);
}

static drelk_i32 DRELK_CALL read_file(drelk_u64 handle, void* buffer, drelk_u32 count, drelk_u32* done,
                                      void* overlapped) {
  return ReadFile((HANDLE)(UINT_PTR)handle, buffer, count, (DWORD*)done, (OVERLAPPED*)overlapped);
}

static drelk_i32 DRELK_CALL write_file(drelk_u64 handle, void* buffer, drelk_u32 count, drelk_u32* done,
                                       void* overlapped) {
  return WriteFile((HANDLE)(UINT_PTR)handle, buffer, count, (DWORD*)done, (OVERLAPPED*)overlapped);
}

static drelk_i32 DRELK_CALL flush_file(drelk_u64 handle) { return FlushFileBuffers((HANDLE)(UINT_PTR)handle); }

static drelk_i32 DRELK_CALL close_handle(drelk_u64 handle) { return CloseHandle((HANDLE)(UINT_PTR)handle); }

// The mod's log lines, on this host's console.
static void DRELK_CALL print_debug_output(const char* text) {
  size_t length = strlen(text);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  printf("  mod: %.*s\n", (int)length, text);
  fflush(stdout);
}

// One cell per service: each LinkTable service field points at its cell.
static struct {
  drelk_alloc_fn alloc;
  drelk_free_fn free;
  drelk_realloc_fn realloc;
  drelk_terminate_fn terminate;
  drelk_memcpy_fn memcpy;
  drelk_memcpy_fn memmove;
  drelk_memset_fn memset;
  drelk_memcmp_fn memcmp;
  drelk_frame_handler_fn frame_handler;
  drelk_thread_id_fn current_thread_id;
  drelk_sleep_fn sleep_ms;
  drelk_lock_fn lock;
  drelk_lock_fn unlock;
  drelk_counter_fn perf_counter;
  drelk_counter_fn perf_frequency;
  drelk_debug_output_fn debug_output;
  drelk_create_file_fn create_file;
  drelk_read_write_fn read_file;
  drelk_read_write_fn write_file;
  drelk_handle_fn flush_file;
  drelk_handle_fn close_handle;
  drelk_module_file_name_fn module_file_name;
} cells;

static void fill_cells(void) {
  cells.alloc = heap_alloc;
  cells.free = heap_free;
  cells.realloc = heap_realloc;
  cells.terminate = end_process;
  cells.memcpy = memcpy;
  cells.memmove = memmove;
  cells.memset = memset;
  cells.memcmp = memcmp;
  cells.frame_handler = (drelk_frame_handler_fn)code_export(GetModuleHandleA("msvcrt.dll"), "__CxxFrameHandler3");
  cells.current_thread_id = (drelk_thread_id_fn)GetCurrentThreadId;
  cells.sleep_ms = (drelk_sleep_fn)Sleep;
  cells.lock = (drelk_lock_fn)AcquireSRWLockExclusive;
  cells.unlock = (drelk_lock_fn)ReleaseSRWLockExclusive;
  cells.perf_counter = (drelk_counter_fn)QueryPerformanceCounter;
  cells.perf_frequency = (drelk_counter_fn)QueryPerformanceFrequency;
  cells.debug_output = print_debug_output;
  cells.create_file = create_file;
  cells.read_file = read_file;
  cells.write_file = write_file;
  cells.flush_file = flush_file;
  cells.close_handle = close_handle;
  cells.module_file_name = (drelk_module_file_name_fn)GetModuleFileNameW;
}

// --- The game ---------------------------------------------------------------

// Where this stand-in keeps its import slots, the words a GameTable points to.
#define IMPORT_AREA 0x1000u

static drelk_game_table game_table;

// Zeroed module memory of the game's extent, its build stamp, and the three
// import slots the bus needs, named by a GameTable. Null if it can't be had.
static drelk_u8* make_game(void) {
  drelk_u8* module = (drelk_u8*)VirtualAlloc(NULL, DRELK_GAME_EXTENT, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (module == NULL) return NULL;
  static const struct {
    enum drelk_game_import slot;
    const char* name;
  } imports[] = {
      {DRELK_IMPORT_VIRTUAL_ALLOC, "VirtualAlloc"},
      {DRELK_IMPORT_VIRTUAL_QUERY_EX, "VirtualQueryEx"},
      {DRELK_IMPORT_GET_CURRENT_PROCESS, "GetCurrentProcess"},
  };
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  memcpy(game_table.magic, DRELK_GAME_TABLE_MAGIC, sizeof game_table.magic);
  game_table.version = DRELK_GAME_TABLE_VERSION;
  for (size_t i = 0; i < sizeof imports / sizeof imports[0]; ++i) {
    drelk_u32 offset = IMPORT_AREA + 8 * (drelk_u32)i;
    drelk_u64 address = (drelk_u64)(UINT_PTR)GetProcAddress(kernel32, imports[i].name);
    memcpy(module + offset, &address, sizeof address);
    game_table.import_slots[imports[i].slot] = offset;
  }
  return module;
}

// --- Driving the mod --------------------------------------------------------

static drelk_queue_action_fn queue_action;

static const char* queue_result_text(drelk_i32 result) {
  switch (result) {
    case DRELK_QUEUE_QUEUED:
      return "queued";
    case DRELK_QUEUE_NO_SUCH_ACTION:
      return "no such action";
    case DRELK_QUEUE_STOPPED:
      return "stopped";
    case DRELK_QUEUE_NOT_STARTED:
      return "not started";
    case DRELK_QUEUE_NOT_UTF8:
      return "not UTF-8";
  }
  return "unknown result";
}

static const char* unload_result_text(drelk_i32 result) {
  switch (result) {
    case DRELK_UNLOAD_STOPPED:
      return "stopped";
    case DRELK_UNLOAD_NOT_RUNNING:
      return "not running";
    case DRELK_UNLOAD_BUSY:
      return "busy";
  }
  return "unknown result";
}

static void queue(const char* who, const char* name) {
  drelk_i32 result = queue_action(name, strlen(name));
  printf("%s: drelk_queue_action(\"%s\") = %d (%s)\n", who, name, (int)result, queue_result_text(result));
  fflush(stdout);
}

// Another thread of the host asks for actions while the game runs frames.
static DWORD WINAPI requester(void* unused) {
  char who[32];
  (void)unused;
  snprintf(who, sizeof who, "thread %lu", GetCurrentThreadId());
  queue(who, "restore_defaults");
  queue(who, "no_such_action");
  return 0;
}

static handler_fn hooked_handler;
static int frames;
static int frames_passed_through;

// One frame of the game: it calls its cheat-input handler, now redirected to the hook.
static void frame(void) {
  long long a = -3 - frames, c = 1LL << 41, e = 0x1020304050607080LL + frames;
  double b = 0.5 + frames, d = -2.25;
  double through = hooked_handler(a, b, c, d, e);
  ++frames;
  if (through == cheat_input_handler(a, b, c, d, e)) ++frames_passed_through;
}

static void frames_of(const char* what, int count) {
  int first = frames + 1;
  for (int i = 0; i < count; ++i) frame();
  if (count > 1)
    printf("frames %d to %d: ", first, frames);
  else
    printf("frame %d: ", first);
  printf("%s; the handler's arguments and result came through in %d of %d\n", what, frames_passed_through, frames);
  fflush(stdout);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    printf("usage: host PATH-TO-MOD.dll\n");
    return 2;
  }
  HMODULE dll = LoadLibraryW(argv[1]);
  if (dll == NULL) {
    printf("host: LoadLibraryW failed (error %lu)\n", GetLastError());
    return 1;
  }
  drelk_link_table* link = (drelk_link_table*)data_export(dll, "DRELK_LINK");
  drelk_game_table** game_table_slot = (drelk_game_table**)data_export(dll, "DRELK_GAME_TABLE");
  any_function input_hook = code_export(dll, "drelk_input_hook");
  queue_action = (drelk_queue_action_fn)code_export(dll, "drelk_queue_action");
  drelk_unload_fn unload = (drelk_unload_fn)code_export(dll, "drelk_unload");
  if (link == NULL || game_table_slot == NULL || input_hook == NULL || queue_action == NULL || unload == NULL) {
    printf("host: the DLL lacks the exports of a drelk mod\n");
    return 1;
  }
  printf("host: loaded the mod; DRELK_LINK, DRELK_GAME_TABLE and the three entry points found\n");
  if (memcmp(link->magic, DRELK_LINK_MAGIC, sizeof link->magic) != 0 || link->version != DRELK_LINK_VERSION) {
    printf("host: the LinkTable is not layout %u of drelk/host.h; nothing is written\n", DRELK_LINK_VERSION);
    return 1;
  }
  printf("host: LinkTable magic %.8s, layout version %u\n", link->magic, link->version);
  queue("host", "restore_defaults");

  drelk_u8* game = make_game();
  if (game == NULL) {
    printf("host: no memory for the game module\n");
    return 1;
  }
  printf("host: game module at %p, 0x%x bytes, build 0x%08x; its GameTable names 3 import slots\n", (void*)game,
         DRELK_GAME_EXTENT, DRELK_GAME_TIMESTAMP);

  fill_cells();
  link->game_base = (drelk_u64)(UINT_PTR)game;
  link->continuation = (drelk_u64)(UINT_PTR)cheat_input_handler;
  link->game_timestamp = DRELK_GAME_TIMESTAMP;
  link->mod_slot = DRELK_MOD_SLOT(0, 1);
  link->alloc = &cells.alloc;
  link->free = &cells.free;
  link->realloc = &cells.realloc;
  link->terminate = &cells.terminate;
  link->memcpy = &cells.memcpy;
  link->memmove = &cells.memmove;
  link->memset = &cells.memset;
  link->memcmp = &cells.memcmp;
  link->frame_handler = &cells.frame_handler;
  link->current_thread_id = &cells.current_thread_id;
  link->sleep_ms = &cells.sleep_ms;
  link->lock = &cells.lock;
  link->unlock = &cells.unlock;
  link->perf_counter = &cells.perf_counter;
  link->perf_frequency = &cells.perf_frequency;
  link->debug_output = &cells.debug_output;
  link->create_file = &cells.create_file;
  link->read_file = &cells.read_file;
  link->write_file = &cells.write_file;
  link->flush_file = &cells.flush_file;
  link->close_handle = &cells.close_handle;
  link->module_file_name = &cells.module_file_name;
  // The host's settings text: here a hotkey of its own for the menu.
  static const char settings[] = "[keys]\nmenu = Ctrl+Shift+F10\n";
  memcpy(link->config_text, settings, sizeof settings);
  *game_table_slot = &game_table;
  link->ready = 1;
  printf("host: LinkTable filled and ready; the GameTable stored in DRELK_GAME_TABLE\n");

  // The game's handler is redirected to the hook; the game calls it once a frame.
  hooked_handler = (handler_fn)input_hook;
  printf("host: the game runs its frames on thread %lu\n", GetCurrentThreadId());
  frames_of("the first call started the mod up on this thread", 1);
  frames_of("ticks", 5);

  HANDLE thread = CreateThread(NULL, 0, requester, NULL, 0, NULL);
  if (thread == NULL) {
    printf("host: CreateThread failed (error %lu)\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  frames_of("ticks; the queued action runs in the first of them", 5);

  drelk_i32 stopped = unload();
  printf("host: drelk_unload() = %d (%s)\n", (int)stopped, unload_result_text(stopped));
  drelk_i32 again = unload();
  printf("host: drelk_unload() = %d (%s)\n", (int)again, unload_result_text(again));
  queue("host", "restore_defaults");
  frames_of("after unload the hook only passes the calls on", 2);

  // Nothing calls into the DLL any more: the redirect would be undone here.
  FreeLibrary(dll);
  printf("host: the DLL is freed\n");
  return frames_passed_through == frames ? 0 : 1;
}
