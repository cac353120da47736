// The cost of a steady tick: the menu closed, nothing pressed, the removal
// timer scheduled but not due. The keyboard comes from the game's own buffer,
// so the 247 system key reads of a foreground game are not part of it.
// BM_SteadyTickFixed runs fixed counts, for callgrind: the difference of the
// two counts' instructions, divided by 10000, is one steady tick:
//   valgrind --tool=callgrind --toggle-collect=drelk_hook_step \
//     build/native-release/tests/bench/tick_bench --benchmark_filter='Fixed/iterations:10000$'
//   (and the same with 20000)
#include <benchmark/benchmark.h>

#include "session.h"

namespace {

void steady_session(bench::Session& s) {
  s.game.spawn_player();
  s.link();
  s.frame();
  s.tap({0x11, 0x10, 0x78});  // the menu
  s.tap({0x0D});              // "Ausgewogen": the removal timer exists
  s.tap({0x11, 0x10, 0x78});  // closed
  s.frame();
}

void BM_SteadyTick(benchmark::State& state) {
  bench::Session s;
  steady_session(s);
  for (auto _ : state) s.library->frame();
}
BENCHMARK(BM_SteadyTick);

void BM_SteadyTickFixed(benchmark::State& state) {
  bench::Session s;
  steady_session(s);
  for (auto _ : state) s.library->frame();
}
BENCHMARK(BM_SteadyTickFixed)->Iterations(10000);
BENCHMARK(BM_SteadyTickFixed)->Iterations(20000);

}  // namespace
