// Measures what a foreground game's key snapshot costs under wine, in
// GetAsyncKeyState calls per tick and their time: every virtual key 8 to 254,
// against the keys a default Brantel tick asks for (the modifiers with their
// left and right keys, and the hotkeys Ctrl+Shift+F8 and Ctrl+Shift+F9; with
// the menu open, the keys of all 86 key codes). A benchmark, not a test.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "testbench/virtual_keys.h"

namespace {

using testbench::Keys;

// The keys a default Brantel tick asks for: with the menu closed, the
// modifiers and the keys of its two hotkeys (F8, F9); open, every key code's.
const Keys kMenuClosed = testbench::joined_keys({testbench::kModifierKeys, {0x77, 0x78}});
const Keys& kMenuOpen = testbench::kEveryKeyCodesKeys;

constexpr int kRounds = 2000;

// Microseconds per round of reading `keys`.
double round_us(const Keys& keys, int& down) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int round = 0; round < kRounds; ++round) {
    for (int key : keys) down += (GetAsyncKeyState(key) & 0x8000) != 0;
  }
  QueryPerformanceCounter(&end);
  double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  return seconds * 1e6 / kRounds;
}

}  // namespace

int wmain() {
  LoadLibraryW(L"user32.dll");
  int down = 0;
  double every = round_us(testbench::key_range(8, 254), down);
  double closed = round_us(kMenuClosed, down);
  double open = round_us(kMenuOpen, down);
  std::printf(
      "key reads per tick: every key %zu calls %.1f us | menu closed %zu calls %.1f us | menu open %zu calls %.1f us "
      "(%d rounds each, %d keys down)\n",
      testbench::key_range(8, 254).size(), every, kMenuClosed.size(), closed, kMenuOpen.size(), open, kRounds, down);
  std::printf(
      "result: keyreads every_calls=%zu every_us=%.3f closed_calls=%zu closed_us=%.3f open_calls=%zu open_us=%.3f\n",
      testbench::key_range(8, 254).size(), every, kMenuClosed.size(), closed, kMenuOpen.size(), open);
  return 0;
}
