#pragma once
// Timing of actions, command calls and the timer step, reported to the log at
// a fixed interval.
#include "../drelk-rt/base/string.h"

namespace drelk {

struct ProfileScope {
  String name;
  u64 count;
  u64 total_us;
  u64 min_us;
  u64 max_us;
};

struct Profiler {
  Vec<ProfileScope> scopes;
  u64 profile_ms = 0;
  u64 window_start = 0;
  bool profile_actions = false;

  void add_sample(StringView name, u64 microseconds);
  // The report's lines when the interval has passed (the scopes start afresh
  // then); none otherwise.
  Vec<String> take_report_if_due(u64 now_ms);
};

}  // namespace drelk
