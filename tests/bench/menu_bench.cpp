// The cost of the open menu: a tick with the menu open and nothing pressed,
// and one navigation press that moves the selection and redraws (the Down
// key's press frame and release frame), beside the steady tick with the menu
// closed, in the same program. The
// Fixed runs are for callgrind, as in tick_bench: the difference of the two
// counts' instructions divided by their difference in iterations is one tick
// (or one press):
//   valgrind --tool=callgrind --toggle-collect=drelk_hook_step \
//     build/native-release/tests/bench/menu_bench --benchmark_filter='OpenMenuTickFixed/iterations:10000$'
#include <benchmark/benchmark.h>

#include "testbench/game_ui.h"
#include "testbench/session.h"
#include "tests/bench/session_frames.h"

namespace {

using session_frames::time_frames;

constexpr std::uint8_t kDown = 0x28;
// Longer than the menu's bounce time of 50 ms between a release and the next press.
constexpr std::uint64_t kPressPauseMs = 60;
constexpr std::int32_t kBrantelRows = 7;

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

// The highlight the movie was told of in a `root.drelk_set` call: its fifth argument.
constexpr std::size_t kHighlightArg = 4;
std::int32_t highlight_of(const testbench::MovieCall& call) { return call.args.at(kHighlightArg).number; }

// One real press of Down, as a player makes it: the key goes down longer than
// the bounce time after it went up, so the menu moves the selection and
// redraws; the frame that sees it go down and the frame that sees it go up.
// Every press must reach the movie as one update with the next highlight (the
// page's seven rows fit on screen, so the highlight is the selection), or the
// benchmark fails. The removal timer stays on, so its passes that fall due
// between the presses (every 1.5 s, about one per 20 presses) are part of the
// count. Counts the host's allocations over the presses.
void BM_MenuPressFixed(benchmark::State& state) {
  testbench::Session s;
  open_menu_session(s);
  const std::size_t sets_before = s.game.ui().movie_calls("root.drelk_set").size();
  const testbench::Host::MemoryCounts memory_before = s.host.memory();
  for (auto _ : state) {
    s.key_down(kDown);
    s.advance(kPressPauseMs);
    s.frame();
    s.key_up(kDown);
    s.advance(16);
    s.frame();
  }
  session_frames::count_allocations(state, s, memory_before);

  const std::vector<testbench::MovieCall> sets = s.game.ui().movie_calls("root.drelk_set");
  if (sets_before == 0 || sets.size() - sets_before != std::size_t(state.iterations())) {
    state.SkipWithError("a press did not redraw the menu exactly once");
    return;
  }
  for (std::size_t i = sets_before; i < sets.size(); ++i) {
    if (highlight_of(sets[i]) != (highlight_of(sets[i - 1]) + 1) % kBrantelRows) {
      state.SkipWithError("a press did not move the selection to the next row");
      return;
    }
  }
}
BENCHMARK(BM_MenuPressFixed)->Iterations(1000);
BENCHMARK(BM_MenuPressFixed)->Iterations(2000);

void BM_OpenMenuTick(benchmark::State& state) { time_frames(state, open_menu_session); }
BENCHMARK(BM_OpenMenuTick);

}  // namespace
