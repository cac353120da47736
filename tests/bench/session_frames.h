#pragma once
// What the tick benchmarks share: a session started in town, and the timing of
// one frame per iteration once a set-up has brought it to the state measured.
#include <benchmark/benchmark.h>

#include "testbench/session.h"

namespace session_frames {

// The player in town, the library linked and started by its first frame.
inline void start_in_town(testbench::Session& s) {
  s.game.spawn_player();
  s.link();
  s.frame();
}

// Times the frames of a fresh session after `set_up`, on the game's thread as
// the session's own frames run: a frame on another thread only queues its
// presses for that one.
inline void time_frames(benchmark::State& state, void (*set_up)(testbench::Session&)) {
  testbench::Session s;
  set_up(s);
  for (auto _ : state) s.frame();
}

}  // namespace session_frames
