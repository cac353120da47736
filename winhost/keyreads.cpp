// What a foreground game's key snapshot costs under wine, with the game's
// window in front (run under a display of its own: tests/e2e/run-foreground).
//
// The key reads alone, in plain loops of GetAsyncKeyState: every virtual key
// 8 to 254, against the keys a default Brantel tick asks for (the modifiers
// with their left and right keys and the hotkeys Ctrl+Shift+F8 and
// Ctrl+Shift+F9; with the menu open, the keys of all 86 key codes).
//
// Then the DLL's own tick in the same process, with the menu closed and open,
// each beside its floor: a plain loop of the calls the tick has to make, the
// foreground check (GetForegroundWindow, GetWindowThreadProcessId,
// GetCurrentProcessId) and the same keys; and the closed menu's tick beside
// one GetForegroundWindow, which no tick in front can beat. The keys that
// choose "Ausgewogen" and open the menu go through the system keyboard, so the
// program stops when the DLL doesn't read it (the window not in front, where
// the snapshot falls back to the game's buffer).
//
// A benchmark, not a test: keyreads BRANTEL_DLL.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "testbench/virtual_keys.h"
#include "winhost/game_process.h"

namespace {

using namespace winhost;
using testbench::Keys;

// The keys a default Brantel tick asks for: with the menu closed, the
// modifiers and the keys of its two hotkeys (F8, F9); open, every key code's.
const Keys kMenuClosed = testbench::joined_keys({testbench::kModifierKeys, {VK_F8, VK_F9}});
const Keys& kMenuOpen = testbench::kEveryKeyCodesKeys;
const Keys kMenuHotkey = {VK_CONTROL, VK_SHIFT, VK_F9};

constexpr int kRounds = 2000;
constexpr int kBatches = 40;
constexpr int kCallsPerBatch = 200;
constexpr DWORD kFrameMs = 7;  // about 144 frames a second

void fail(const char* what) {
  std::printf("keyreads: %s\n", what);
  ExitProcess(1);
}

void handler() {}

int g_down = 0;  // keys seen down, so that no read is left out

void read_keys(const Keys& keys) {
  for (int key : keys) g_down += (GetAsyncKeyState(key) & 0x8000) != 0;
}

// Microseconds per round of reading `keys`, over all rounds.
double round_us(const Keys& keys) {
  double start = now_us();
  for (int round = 0; round < kRounds; ++round) read_keys(keys);
  return (now_us() - start) / kRounds;
}

// What a tick in front has to ask the system: whose window is in front, and
// then the keys.
void foreground_check_and(const Keys& keys) {
  DWORD process = 0;
  GetWindowThreadProcessId(GetForegroundWindow(), &process);
  if (process == GetCurrentProcessId()) read_keys(keys);
}

// The per-call times of the batches of one measure.
struct Measure {
  const char* name;
  std::vector<double> us;

  template <class Call>
  void batch(Call call) {
    double start = now_us();
    for (int i = 0; i < kCallsPerBatch; ++i) call();
    us.push_back((now_us() - start) / kCallsPerBatch);
  }
  double median() const {
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double best() const { return *std::min_element(us.begin(), us.end()); }
};

// A few frames of the game at its pace, each with its message pump.
void frames(Mod& mod, int count) {
  for (int i = 0; i < count; ++i) {
    pump();
    mod.hook();
    Sleep(kFrameMs);
  }
}

// The player presses `keys` together for a few frames, then lets go.
void tap(Mod& mod, const Keys& keys) {
  for (int key : keys) press(static_cast<BYTE>(key), true);
  frames(mod, 8);
  for (int key : keys) press(static_cast<BYTE>(key), false);
  frames(mod, 16);
}

bool logged(const char* line) {
  return read_file(L"drelk.log").find(std::string("] ") + line + "\r\n") != std::string::npos;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: keyreads BRANTEL_DLL\n");
    return 2;
  }
  HWND window = make_window();
  if (!in_front(window)) fail("the window is not in front; run under a display of its own (tests/e2e/run-foreground)");

  double every = round_us(testbench::key_range(8, 254));
  double closed = round_us(kMenuClosed);
  double open = round_us(kMenuOpen);
  std::printf(
      "key reads per tick: every key %zu calls %.1f us | menu closed %zu calls %.1f us | menu open %zu calls %.1f us "
      "(%d rounds each, %d keys down)\n",
      testbench::key_range(8, 254).size(), every, kMenuClosed.size(), closed, kMenuOpen.size(), open, kRounds, g_down);

  testbench::GameModule game;
  provide_memory_imports(game);
  game.spawn_player();
  Mod mod;
  if (!load(mod, argv[1], game, 0, reinterpret_cast<void*>(&handler))) fail("can't load the DLL");
  frames(mod, 1);  // start-up
  tap(mod, kMenuHotkey);
  tap(mod, {VK_RETURN});  // "Ausgewogen"
  tap(mod, kMenuHotkey);
  if (!logged("Brantel: peds=120m, cars=185m, traffic cap=false") || !in_front(window))
    fail("the keys pressed on the system keyboard did not reach the DLL; is the window in front?");

  // The menu closed: the steady tick, the removal timer scheduled.
  Measure tick_closed{"tick, menu closed", {}}, foreground_window{"GetForegroundWindow", {}},
      check_closed{"foreground check and the closed menu's keys", {}};
  for (int batch = 0; batch < kBatches; ++batch) {
    pump();
    tick_closed.batch([&] { mod.hook(); });
    foreground_window.batch([&] { g_down += GetForegroundWindow() == nullptr; });
    check_closed.batch([&] { foreground_check_and(kMenuClosed); });
  }

  tap(mod, kMenuHotkey);
  if (!logged("menu: shown") || !in_front(window)) fail("the menu did not open");
  Measure tick_open{"tick, menu open", {}}, check_open{"foreground check and the open menu's keys", {}};
  for (int batch = 0; batch < kBatches; ++batch) {
    pump();
    tick_open.batch([&] { mod.hook(); });
    check_open.batch([&] { foreground_check_and(kMenuOpen); });
  }
  tap(mod, kMenuHotkey);
  bool in_front_to_the_end = in_front(window);
  if (mod.unload() != 0) fail("drelk_unload failed");
  if (!in_front_to_the_end) fail("the window left the front while the DLL was timed");

  std::printf("the DLL's tick in front, %d batches of %d calls each, per call (us):\n", kBatches, kCallsPerBatch);
  for (const Measure* m : {&tick_closed, &foreground_window, &check_closed, &tick_open, &check_open})
    std::printf("  %-46s median %8.2f  best %8.2f\n", m->name, m->median(), m->best());
  std::printf(
      "result: keyreads every_calls=%zu every_us=%.3f closed_calls=%zu closed_us=%.3f open_calls=%zu open_us=%.3f "
      "foreground_window_us=%.3f tick_closed_us=%.3f check_closed_us=%.3f tick_open_us=%.3f check_open_us=%.3f "
      "best_foreground_window_us=%.3f best_tick_closed_us=%.3f best_check_closed_us=%.3f best_tick_open_us=%.3f "
      "best_check_open_us=%.3f\n",
      testbench::key_range(8, 254).size(), every, kMenuClosed.size(), closed, kMenuOpen.size(), open,
      foreground_window.median(), tick_closed.median(), check_closed.median(), tick_open.median(), check_open.median(),
      foreground_window.best(), tick_closed.best(), check_closed.best(), tick_open.best(), check_open.best());
  DestroyWindow(window);
  return 0;
}
