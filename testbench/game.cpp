/*
 * Maps and frees the block of readable, writable and executable memory that plays the game module,
 * through VirtualAlloc on Windows and mmap elsewhere. GameModule holds that block for its whole
 * life, and a failed mapping aborts the process, so callers get no null back.
 */
#include "game.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
extern "C" __declspec(dllimport) void* __stdcall VirtualAlloc(void* address, std::size_t size, unsigned long type,
                                                             unsigned long protect);
extern "C" __declspec(dllimport) int __stdcall VirtualFree(void* address, std::size_t size, unsigned long type);
#else
#include <sys/mman.h>
#endif

namespace bench {

void* allocate_game_memory(std::size_t size) {
#if defined(_WIN32)
  constexpr unsigned long kReserveCommit = 0x3000;
  constexpr unsigned long kExecuteReadWrite = 0x40;
  void* block = VirtualAlloc(nullptr, size, kReserveCommit, kExecuteReadWrite);
#else
  // MAP_NORESERVE keeps the 172 MiB module from claiming swap space up front.
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure with MAP_FAILED, not null, so it is converted for the shared check below.
  if (block == MAP_FAILED) block = nullptr;
#endif
  if (block == nullptr) {
    std::fprintf(stderr, "game: cannot map %zu bytes of game memory\n", size);
    std::abort();
  }
  return block;
}

void free_game_memory(void* block, std::size_t size) {
  if (block == nullptr) return;
#if defined(_WIN32)
  constexpr unsigned long kRelease = 0x8000;
  (void)size;
  // VirtualFree requires a size of 0 when it releases a whole reservation.
  VirtualFree(block, 0, kRelease);
#else
  ::munmap(block, size);
#endif
}

GameModule::GameModule() : region_(static_cast<unsigned char*>(allocate_game_memory(kSize))) {}

GameModule::~GameModule() { free_game_memory(region_, kSize); }

}  // namespace bench
