#pragma once
// What the tick benchmarks share: a session started in town, the timing of one
// frame per iteration once a set-up has brought it to the state measured, and
// the host's allocations over the timed loop.
#include <benchmark/benchmark.h>

#include "testbench/session.h"

namespace session_frames {

// The player in town, the library linked and started by its first frame.
inline void start_in_town(testbench::Session& s) {
  s.game.spawn_player();
  s.link();
  s.frame();
}

// The host's allocations (reallocations included) and frees since `before`,
// as the counters "allocations" and "frees": totals over the timed loop, so
// that the difference of two Fixed runs divided by their difference in
// iterations is one iteration's, without the buffers' first growth.
inline void count_allocations(benchmark::State& state, const testbench::Session& s,
                              const testbench::Host::MemoryCounts& before) {
  const testbench::Host::MemoryCounts after = s.host.memory();
  state.counters["allocations"] =
      double(after.alloc_calls + after.realloc_calls - before.alloc_calls - before.realloc_calls);
  state.counters["frees"] = double(after.free_calls - before.free_calls);
}

// Times the frames of a fresh session after `set_up`, on the game's thread as
// the session's own frames run: a frame on another thread only queues its
// presses for that one.
inline void time_frames(benchmark::State& state, void (*set_up)(testbench::Session&)) {
  testbench::Session s;
  set_up(s);
  const testbench::Host::MemoryCounts before = s.host.memory();
  for (auto _ : state) s.frame();
  count_allocations(state, s, before);
}

}  // namespace session_frames
