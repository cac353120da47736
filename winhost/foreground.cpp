// The key snapshot of a game whose window is in front, under wine with a
// display: the library finds GetForegroundWindow, GetWindowThreadProcessId,
// GetCurrentProcessId and GetAsyncKeyState in the real loaded modules' export
// tables, and a hotkey pressed with keybd_event runs its action while the
// game's own key buffer stays empty. Run from a folder of its own:
// foreground BRANTEL_DLL.
#include <string>

#include "testbench/simulated_game.h"
#include "winhost/services.h"

namespace {

using namespace winhost;

Checks check;

void handler() {}

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

HWND make_window() {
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

void press(BYTE key, bool down) { keybd_event(key, 0, down ? 0 : KEYEVENTF_KEYUP, 0); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: foreground BRANTEL_DLL\n");
    return 2;
  }
  HWND window = make_window();
  check(window != nullptr && GetForegroundWindow() == window, "the game's window is in front");

  testbench::GameModule game;
  game.set_notice_facility(true);
  game.spawn_player();
  HMODULE dll = LoadLibraryW(argv[1]);
  auto* link = exported<drelk_link_table*>(dll, "DRELK_LINK");
  auto hook = exported<void (*)()>(dll, "drelk_input_hook");
  check(link != nullptr && hook != nullptr, "the DLL loads");
  if (link == nullptr || hook == nullptr) return check.finish();
  Cells cells;
  game.link(*link);
  fill_link(*link, cells, reinterpret_cast<void*>(&handler));

  hook();  // start-up
  for (BYTE key : {VK_CONTROL, VK_SHIFT, VK_F8}) press(key, true);
  pump();
  for (int i = 0; i < 3; ++i) hook();
  for (BYTE key : {VK_F8, VK_SHIFT, VK_CONTROL}) press(key, false);
  pump();
  for (int i = 0; i < 3; ++i) hook();

  std::string log = read_file(L"drelk.log");
  check(log.find("] Brantel: peds=0m, cars=0m, traffic cap=false\r\n") != std::string::npos,
        "Ctrl+Shift+F8 pressed on the system keyboard runs restore_defaults");
  check(game.notices().size() == 1, "and shows its notice once");
  DestroyWindow(window);
  return check.finish();
}
