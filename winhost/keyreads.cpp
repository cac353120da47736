// Measures what a foreground game's key snapshot costs: 247 GetAsyncKeyState
// calls (virtual keys 8 to 254) per round. A benchmark, not a test.
#include <windows.h>

#include <cstdio>

int wmain() {
  LoadLibraryW(L"user32.dll");
  constexpr int kRounds = 2000;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  int down = 0;
  QueryPerformanceCounter(&start);
  for (int round = 0; round < kRounds; ++round) {
    for (int key = 8; key <= 254; ++key) down += (GetAsyncKeyState(key) & 0x8000) != 0;
  }
  QueryPerformanceCounter(&end);
  double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  std::printf("247 key reads: %.1f us per round (%d rounds, %d keys down)\n", seconds * 1e6 / kRounds, kRounds, down);
  return 0;
}
