#pragma once
// The game's import slots of the memory functions, filled from kernel32 as the
// game's own loader fills them: where the mod finds what it makes the bus with.
#include <windows.h>

#include <cstdint>

#include "drelk-rt/game_layout.h"
#include "testbench/simulated_game.h"

namespace winhost {

inline void provide_memory_imports(testbench::GameModule& game) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  auto address = [kernel32](const char* name) {
    return reinterpret_cast<std::uint64_t>(GetProcAddress(kernel32, name));
  };
  namespace slots = drelk::layout::import_slots;
  game.write<std::uint64_t>(slots::kVirtualAlloc, address("VirtualAlloc"));
  game.write<std::uint64_t>(slots::kVirtualQueryEx, address("VirtualQueryEx"));
  game.write<std::uint64_t>(slots::kGetCurrentProcess, address("GetCurrentProcess"));
}

}  // namespace winhost
