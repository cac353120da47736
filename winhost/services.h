/*
 * Backs the link table with the process's own C runtime and Win32 functions. A program gets the
 * table from the DLL through exported, then fill_link stores each function's address in a cell and
 * gives the table a pointer to that cell, so a service call goes through two pointers. Once the
 * mod has run, read_file fetches its log and Checks counts the comparisons made with it.
 */
#pragma once
// Real Win32 services for the LinkTable, the way a host fills it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "include/drelk/host.h"

namespace winhost {

// Null when the DLL lacks the name, so callers test the result before using it. Serves data such
// as DRELK_LINK as well as functions.
template <class Fn>
Fn exported(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

inline void* alloc(size_t size) { return std::malloc(size); }
inline void release(void* block) { std::free(block); }
inline void* resize(void* block, size_t size) { return std::realloc(block, size); }
// Exit code 3 stays apart from the 1 (failure) and 2 (wrong usage) these programs return
// themselves.
inline void end_process() { ExitProcess(3); }
inline void* copy(void* to, const void* from, size_t n) { return std::memcpy(to, from, n); }
inline void* move_bytes(void* to, const void* from, size_t n) { return std::memmove(to, from, n); }
inline void* fill(void* to, int value, size_t n) { return std::memset(to, value, n); }
inline int compare(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }

// Each service slot points to a cell holding the entry address.
struct Cells {
  // The table points into this array, so a Cells must stay in place for as long as the DLL can
  // call a service.
  void* entries[32] = {};
  int used = 0;
  // Unchecked against the array's end: fill_link takes 22 of the 32 cells, so each fill needs a
  // fresh Cells, with room left for a few replacements.
  template <class T>
  T* add(void* entry) {
    entries[used] = entry;
    return reinterpret_cast<T*>(&entries[used++]);
  }
};

inline void fill_link(drelk_link_table& link, Cells& cells, void* continuation) {
  HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");  // the C runtime these programs link
  link.continuation = reinterpret_cast<drelk_u64>(continuation);
  // A lone mod's value; a host of several overwrites it after this call, as load does.
  link.mod_slot = 0;
  link.alloc = cells.add<drelk_alloc_fn>(reinterpret_cast<void*>(&alloc));
  link.free = cells.add<drelk_free_fn>(reinterpret_cast<void*>(&release));
  link.realloc = cells.add<drelk_realloc_fn>(reinterpret_cast<void*>(&resize));
  link.terminate = cells.add<drelk_terminate_fn>(reinterpret_cast<void*>(&end_process));
  link.memcpy = cells.add<drelk_memcpy_fn>(reinterpret_cast<void*>(&copy));
  link.memmove = cells.add<drelk_memcpy_fn>(reinterpret_cast<void*>(&move_bytes));
  link.memset = cells.add<drelk_memset_fn>(reinterpret_cast<void*>(&fill));
  link.memcmp = cells.add<drelk_memcmp_fn>(reinterpret_cast<void*>(&compare));
  link.frame_handler = cells.add<drelk_frame_handler_fn>(exported<void*>(runtime, "__CxxFrameHandler3"));
  link.current_thread_id = cells.add<drelk_thread_id_fn>(reinterpret_cast<void*>(&GetCurrentThreadId));
  link.sleep_ms = cells.add<drelk_sleep_fn>(reinterpret_cast<void*>(&Sleep));
  link.lock = cells.add<drelk_lock_fn>(reinterpret_cast<void*>(&AcquireSRWLockExclusive));
  link.unlock = cells.add<drelk_lock_fn>(reinterpret_cast<void*>(&ReleaseSRWLockExclusive));
  link.perf_counter = cells.add<drelk_counter_fn>(reinterpret_cast<void*>(&QueryPerformanceCounter));
  link.perf_frequency = cells.add<drelk_counter_fn>(reinterpret_cast<void*>(&QueryPerformanceFrequency));
  link.debug_output = cells.add<drelk_debug_output_fn>(reinterpret_cast<void*>(&OutputDebugStringA));
  link.create_file = cells.add<drelk_create_file_fn>(reinterpret_cast<void*>(&CreateFileW));
  link.read_file = cells.add<drelk_read_write_fn>(reinterpret_cast<void*>(&ReadFile));
  link.write_file = cells.add<drelk_read_write_fn>(reinterpret_cast<void*>(&WriteFile));
  link.flush_file = cells.add<drelk_handle_fn>(reinterpret_cast<void*>(&FlushFileBuffers));
  link.close_handle = cells.add<drelk_handle_fn>(reinterpret_cast<void*>(&CloseHandle));
  link.module_file_name = cells.add<drelk_module_file_name_fn>(reinterpret_cast<void*>(&GetModuleFileNameW));
  // Set after the slots are filled. Callers that still change fields do so before their first hook
  // call.
  link.ready = 1;
}

// A file's whole text, read while others may hold it open for writing.
inline std::string read_file(const wchar_t* name) {
  // Without FILE_SHARE_WRITE the open would fail while the mod holds its log open for writing.
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing file reads like an empty one.
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return text;
}

// Prints one line per check and counts them.
struct Checks {
  int passed = 0;
  int failed = 0;
  void operator()(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    // Keeps the lines printed so far if the DLL brings the process down.
    std::fflush(stdout);
    (ok ? passed : failed)++;
  }
  int finish() const {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
  }
};

}  // namespace winhost
