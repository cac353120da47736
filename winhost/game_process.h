#pragma once
// What a game's process has around the mod, for the host programs that need
// it: the game's import slots, the DLL loaded and linked with real services
// and the real clock, and a window of ours in front of the display, where the
// mod reads the system's keys instead of the game's buffer. A window comes to
// the front only under a display of its own (tests/e2e/run-foreground).
#include <string>

#include "testbench/simulated_game.h"
#include "winhost/memory_imports.h"
#include "winhost/services.h"

namespace winhost {

// One loaded DLL and its entry points.
struct Mod {
  HMODULE dll = nullptr;
  drelk_link_table* link = nullptr;
  void (*hook)() = nullptr;
  int (*unload)() = nullptr;
  Cells cells;
};

// Loads `file` and links it with `game` and real services (the clock is
// QueryPerformanceCounter); false when it doesn't load or lacks an entry point.
inline bool load(Mod& mod, const std::wstring& file, testbench::GameModule& game, std::uint32_t mod_slot,
                 void* continuation) {
  mod = Mod{};
  mod.dll = LoadLibraryW(file.c_str());
  if (mod.dll == nullptr) return false;
  mod.link = exported<drelk_link_table*>(mod.dll, "DRELK_LINK");
  mod.hook = exported<void (*)()>(mod.dll, "drelk_input_hook");
  mod.unload = exported<int (*)()>(mod.dll, "drelk_unload");
  if (!mod.link || !mod.hook || !mod.unload) return false;
  game.link(*mod.link);
  fill_link(*mod.link, mod.cells, continuation);
  mod.link->mod_slot = mod_slot;
  return true;
}

// The real clock, the one the mod reads, in microseconds.
inline double now_us() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Hands this thread's window messages to their windows, as a game's frame does.
inline void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// A window of ours, asked to the front for up to a second; whether it got
// there is for the caller to check (in_front).
inline HWND make_window() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"drelk_game";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, L"drelk_game", L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                nullptr, window_class.hInstance, nullptr);
  for (int i = 0; i < 50 && GetForegroundWindow() != window; ++i) {
    SetForegroundWindow(window);
    pump();
    Sleep(20);
  }
  return window;
}

inline bool in_front(HWND window) { return window != nullptr && GetForegroundWindow() == window; }

// A key on the system keyboard, as the player presses it.
inline void press(BYTE key, bool down) { keybd_event(key, 0, down ? 0 : KEYEVENTF_KEYUP, 0); }

}  // namespace winhost
