// The key snapshot of a game whose window is in front, under wine with a
// display: the library finds GetForegroundWindow, GetWindowThreadProcessId,
// GetCurrentProcessId and GetAsyncKeyState in the real loaded modules' export
// tables, and a hotkey pressed with keybd_event runs its action while the
// game's own key buffer stays empty. Run from a folder of its own:
// foreground BRANTEL_DLL.
#include <string>

#include "winhost/game_process.h"

namespace {

using namespace winhost;

Checks check;

void handler() {}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: foreground BRANTEL_DLL\n");
    return 2;
  }
  HWND window = make_window();
  check(in_front(window), "the game's window is in front");

  testbench::GameModule game;
  game.set_notice_facility(true);
  game.spawn_player();
  Mod mod;
  bool loaded = load(mod, argv[1], game, 0, reinterpret_cast<void*>(&handler));
  check(loaded, "the DLL loads");
  if (!loaded) return check.finish();
  auto hook = mod.hook;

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
