// Loads drelk_brantel.dll like a host: real Win32 services in the cells, the
// hook called as the game's handler. Prints one line per check and
// "N passed, N failed" at the end; exits non-zero on any failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drelk-rt/base/link.h"
#include "testbench/game.h"

namespace {

int g_passed = 0;
int g_failed = 0;

template <class Fn>
Fn exported(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  (ok ? g_passed : g_failed)++;
}

double handler(long long a, double b, long long c, double d, long long e) {
  return static_cast<double>(a) * 3 + b * 5 + static_cast<double>(c) + d * 7 + static_cast<double>(e) * 11;
}

void* alloc(size_t size) { return std::malloc(size); }
void release(void* block) { std::free(block); }
void* resize(void* block, size_t size) { return std::realloc(block, size); }
void end_process() { ExitProcess(3); }
void* copy(void* to, const void* from, size_t n) { return std::memcpy(to, from, n); }
void* move_bytes(void* to, const void* from, size_t n) { return std::memmove(to, from, n); }
void* fill(void* to, int value, size_t n) { return std::memset(to, value, n); }
int compare(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }

// Each service slot points to a cell holding the entry address.
struct Cells {
  void* entries[32] = {};
  int used = 0;
  template <class T>
  T* add(void* entry) {
    entries[used] = entry;
    return reinterpret_cast<T*>(&entries[used++]);
  }
};

void fill_link(drelk::LinkTable& link, Cells& cells, void* continuation) {
  using namespace drelk;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  link.continuation = reinterpret_cast<u64>(continuation);
  link.mod_slot = 0;
  link.alloc = cells.add<AllocFn>(reinterpret_cast<void*>(&alloc));
  link.free = cells.add<FreeFn>(reinterpret_cast<void*>(&release));
  link.realloc = cells.add<ReallocFn>(reinterpret_cast<void*>(&resize));
  link.terminate = cells.add<TerminateFn>(reinterpret_cast<void*>(&end_process));
  link.memcpy = cells.add<MemcpyFn>(reinterpret_cast<void*>(&copy));
  link.memmove = cells.add<MemcpyFn>(reinterpret_cast<void*>(&move_bytes));
  link.memset = cells.add<MemsetFn>(reinterpret_cast<void*>(&fill));
  link.memcmp = cells.add<MemcmpFn>(reinterpret_cast<void*>(&compare));
  link.frame_handler =
      cells.add<FrameHandlerFn>(exported<void*>(ntdll, "__C_specific_handler"));
  link.current_thread_id = cells.add<ThreadIdFn>(reinterpret_cast<void*>(&GetCurrentThreadId));
  link.sleep_ms = cells.add<SleepFn>(reinterpret_cast<void*>(&Sleep));
  link.lock = cells.add<LockFn>(reinterpret_cast<void*>(&AcquireSRWLockExclusive));
  link.unlock = cells.add<LockFn>(reinterpret_cast<void*>(&ReleaseSRWLockExclusive));
  link.perf_counter = cells.add<CounterFn>(reinterpret_cast<void*>(&QueryPerformanceCounter));
  link.perf_frequency = cells.add<CounterFn>(reinterpret_cast<void*>(&QueryPerformanceFrequency));
  link.debug_output = cells.add<DebugOutputFn>(reinterpret_cast<void*>(&OutputDebugStringA));
  link.create_file = cells.add<CreateFileFn>(reinterpret_cast<void*>(&CreateFileW));
  link.read_file = cells.add<ReadWriteFn>(reinterpret_cast<void*>(&ReadFile));
  link.write_file = cells.add<ReadWriteFn>(reinterpret_cast<void*>(&WriteFile));
  link.flush_file = cells.add<HandleFn>(reinterpret_cast<void*>(&FlushFileBuffers));
  link.close_handle = cells.add<HandleFn>(reinterpret_cast<void*>(&CloseHandle));
  link.module_file_name = cells.add<ModuleFileNameFn>(reinterpret_cast<void*>(&GetModuleFileNameW));
  link.ready = 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: smoke PATH-TO-DLL\n");
    return 2;
  }
  HMODULE dll = LoadLibraryW(argv[1]);
  if (dll == nullptr) {
    std::printf("FAILED: LoadLibraryW (error %lu)\n", GetLastError());
    return 1;
  }
  auto* link = exported<drelk::LinkTable*>(dll, "DRELK_LINK");
  auto hook = exported<double (*)(long long, double, long long, double, long long)>(dll, "drelk_input_hook");
  auto queue = exported<int (*)(const char*, size_t)>(dll, "drelk_queue_action");
  auto unload = exported<int (*)()>(dll, "drelk_unload");
  check(link && hook && queue && unload, "the DLL exports its LinkTable and entry points");
  if (!(link && hook && queue && unload)) return 1;

  check(std::memcmp(link->magic, "DRLKLNK1", 8) == 0 && link->version == 2, "the image carries the magic and version 2");
  check(queue("menu", 4) == -3, "drelk_queue_action before linking returns -3");
  check(queue("\xC3\x28", 2) == -4, "drelk_queue_action with invalid UTF-8 returns -4");
  check(unload() == 1, "drelk_unload before linking returns 1");

  Cells cells;
  bench::GameModule game;
  game.link(*link);
  fill_link(*link, cells, reinterpret_cast<void*>(&handler));
  bool all_equal = true;
  for (int round = 0; round < 5; ++round) {
    double through = hook(-3 - round, 0.5 + round, 1LL << 41, -2.25, 0x1020304050607080LL + round);
    all_equal = all_equal && through == handler(-3 - round, 0.5 + round, 1LL << 41, -2.25, 0x1020304050607080LL + round);
  }
  check(all_equal, "the hook passes integer, floating-point and stack arguments and the result on every call");
  check(queue("no_such_action", 14) == -1, "drelk_queue_action for an unknown name returns -1 once running");
  check(unload() == 0, "drelk_unload stops a running mod");
  check(unload() == 1, "a second drelk_unload returns 1");
  check(queue("no_such_action", 14) == -2, "drelk_queue_action after unload returns -2");

  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
