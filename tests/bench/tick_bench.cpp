// The cost of a steady tick: the menu closed, nothing pressed, the removal
// timer scheduled but not due. The keyboard comes from the game's own buffer,
// so the system key reads of a foreground game are not part of it.
// BM_SteadyTickFixed runs fixed counts, for callgrind: the difference of the
// two counts' instructions, divided by 10000, is one steady tick:
//   valgrind --tool=callgrind --toggle-collect=drelk_hook_step \
//     build/native-release/tests/bench/tick_bench --benchmark_filter='Fixed/iterations:10000$'
//   (and the same with 20000)
// BM_ForegroundTick is the same tick with the game's window in front: the bench's
// GetAsyncKeyState counts the calls a tick makes (key_calls), menu closed and open.
#include <benchmark/benchmark.h>

#include "testbench/process.h"
#include "testbench/session.h"
#include "tests/bench/session_frames.h"

namespace {

using session_frames::time_frames;

void steady_session(testbench::Session& s) {
  session_frames::start_in_town(s);
  s.tap({0x11, 0x10, 0x78});  // the menu
  s.tap({0x0D});              // "Ausgewogen": the removal timer exists
  s.tap({0x11, 0x10, 0x78});  // closed
  s.frame();
}

void BM_SteadyTick(benchmark::State& state) { time_frames(state, steady_session); }
BENCHMARK(BM_SteadyTick);

void BM_SteadyTickFixed(benchmark::State& state) { time_frames(state, steady_session); }
BENCHMARK(BM_SteadyTickFixed)->Iterations(10000);
BENCHMARK(BM_SteadyTickFixed)->Iterations(20000);

// A system whose game window is in front and whose keys are all up.
std::int64_t g_key_calls = 0;
char g_window;
DRELK_HOSTCALL std::int16_t async_key_state(std::int32_t) {
  ++g_key_calls;
  return 0;
}
DRELK_HOSTCALL void* foreground_window() { return &g_window; }
DRELK_HOSTCALL std::uint32_t window_thread_process_id(void*, std::uint32_t* process) {
  *process = testbench::current_process_id();
  return 1;
}

void load_system(testbench::Process& process) {
  testbench::load_kernelbase(
      process, {.virtual_query_ex = nullptr, .get_current_process = nullptr, .try_acquire_lock = nullptr});
  testbench::ImageDescription user32;
  user32.exports = {testbench::code_export("GetAsyncKeyState", &async_key_state),
                    testbench::code_export("GetForegroundWindow", &foreground_window),
                    testbench::code_export("GetWindowThreadProcessId", &window_thread_process_id)};
  process.load(u"user32.dll", user32);
}

// range(0): the menu closed; range(1): open.
void BM_ForegroundTick(benchmark::State& state) {
  testbench::Process process;
  load_system(process);
  testbench::Session s;
  s.library->enter_process(process.peb());
  session_frames::start_in_town(s);
  if (state.range(0) != 0) s.library->queue_action("menu");
  s.frame();
  g_key_calls = 0;
  for (auto _ : state) s.frame();
  state.counters["key_calls"] =
      benchmark::Counter(static_cast<double>(g_key_calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ForegroundTick)->Arg(0)->Arg(1);

}  // namespace
