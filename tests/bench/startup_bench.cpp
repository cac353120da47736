// Start-up as the number of actions grows: the first frame of a fresh copy of
// the test mod of many actions (many_actions_mod.cpp), range(0) actions with
// default hotkeys of which several share one, names registered twice and
// names that are no action names, and a settings.toml whose `[keys]` rebind,
// unbind, name keys and actions that do not exist (many_actions_settings.h).
// BM_StartUpFloor is the same start-up, the same settings text for range(0)
// actions included, with one action registered: what start-up costs without
// the work that grows with the actions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "tests/bench/many_actions_settings.h"

namespace {

constexpr int kIterations = 60;

void time_start_up(benchmark::State& state, std::uint32_t actions) {
  auto settings_actions = static_cast<std::uint32_t>(state.range(0));
  double log_lines = 0, allocations = 0;
  for (auto _ : state) {
    testbench::Session s;
    many_actions::prepare(s, actions, settings_actions);
    testbench::Host::MemoryCounts before = s.host.memory();
    auto start = std::chrono::steady_clock::now();
    s.frame();
    std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(taken.count());
    testbench::Host::MemoryCounts after = s.host.memory();
    allocations =
        static_cast<double>(after.alloc_calls + after.realloc_calls - before.alloc_calls - before.realloc_calls);
    std::vector<std::string> log = s.log();
    auto started = [](const std::string& line) { return line.rfind("running actions on thread", 0) == 0; };
    if (std::none_of(log.begin(), log.end(), started)) {
      state.SkipWithError("start-up did not run to its end");
      break;
    }
    log_lines = static_cast<double>(log.size());
  }
  state.counters["log_lines"] = log_lines;
  state.counters["allocations"] = allocations;
}

// Each count of actions, timed over a fixed number of fresh start-ups.
void action_counts(benchmark::internal::Benchmark* bench) {
  for (int actions : {1, 64, 512, 4096}) bench->Arg(actions);
  bench->UseManualTime()->Iterations(kIterations)->Unit(benchmark::kMillisecond);
}

void BM_StartUp(benchmark::State& state) { time_start_up(state, static_cast<std::uint32_t>(state.range(0))); }
BENCHMARK(BM_StartUp)->Apply(action_counts);

void BM_StartUpFloor(benchmark::State& state) { time_start_up(state, 1); }
BENCHMARK(BM_StartUpFloor)->Apply(action_counts);

}  // namespace
