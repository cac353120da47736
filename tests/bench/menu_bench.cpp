// The cost of the open menu: a tick with the menu open and nothing pressed,
// and one navigation press (the Down key's press frame and release frame),
// beside the steady tick with the menu closed, in the same program. The
// Fixed runs are for callgrind, as in tick_bench: the difference of the two
// counts' instructions divided by their difference in iterations is one tick
// (or one press):
//   valgrind --tool=callgrind --toggle-collect=drelk_hook_step \
//     build/native-release/tests/bench/menu_bench --benchmark_filter='OpenMenuTickFixed/iterations:10000$'
#include <benchmark/benchmark.h>

#include "testbench/session.h"
#include "tests/bench/session_frames.h"

namespace {

using session_frames::time_frames;

constexpr std::uint8_t kDown = 0x28;

// The player in town, the removal timer scheduled, the menu open and drawn.
void open_menu_session(testbench::Session& s) {
  session_frames::start_in_town(s);
  s.tap("Ctrl+Shift+F9");
  s.tap("Enter");  // "Ausgewogen": the removal timer exists
  for (int i = 0; i < 8; ++i) s.frame();
}

// The same, and the menu closed again.
void closed_menu_session(testbench::Session& s) {
  open_menu_session(s);
  s.tap("Ctrl+Shift+F9");
  s.frame();
}

void BM_ClosedMenuTickFixed(benchmark::State& state) { time_frames(state, closed_menu_session); }
BENCHMARK(BM_ClosedMenuTickFixed)->Iterations(10000);
BENCHMARK(BM_ClosedMenuTickFixed)->Iterations(20000);

void BM_OpenMenuTickFixed(benchmark::State& state) { time_frames(state, open_menu_session); }
BENCHMARK(BM_OpenMenuTickFixed)->Iterations(10000);
BENCHMARK(BM_OpenMenuTickFixed)->Iterations(20000);

// One press of Down: the frame that sees it go down and the frame that sees it go up.
void BM_MenuPressFixed(benchmark::State& state) {
  testbench::Session s;
  open_menu_session(s);
  for (auto _ : state) {
    s.key_down(kDown);
    s.advance(16);
    s.library->frame();
    s.key_up(kDown);
    s.advance(60);
    s.library->frame();
  }
}
BENCHMARK(BM_MenuPressFixed)->Iterations(1000);
BENCHMARK(BM_MenuPressFixed)->Iterations(2000);

void BM_OpenMenuTick(benchmark::State& state) { time_frames(state, open_menu_session); }
BENCHMARK(BM_OpenMenuTick);

}  // namespace
