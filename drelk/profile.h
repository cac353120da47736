#pragma once
// Timing of actions, command calls and the timer step, reported to the log at
// a fixed interval.
#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/string.h"
#include "include/drelk/context.h"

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

  void add_sample(StringView name, u64 microseconds);
  // The report's lines when the interval has passed (the scopes start afresh
  // then); none otherwise.
  Vec<String> take_report_if_due(u64 now_ms);
};

// Times the block it lives in when `profiling` is set, and adds the time to
// the profiler under `kind` followed by `name` ("action:menu") as the block
// ends: after the work, which may borrow the shared state itself.
class ProfileTimer {
 public:
  ProfileTimer(bool profiling, SharedCell& shared, StringView kind, StringView name = {})
      : profiling_(profiling), shared_(shared), kind_(kind), name_(name), start_(profiling ? now_us() : 0) {}
  ~ProfileTimer() {
    if (profiling_) add_sample();
  }
  ProfileTimer(const ProfileTimer&) = delete;
  ProfileTimer& operator=(const ProfileTimer&) = delete;

 private:
  void add_sample();

  bool profiling_;
  SharedCell& shared_;
  StringView kind_;
  StringView name_;
  u64 start_;
};

}  // namespace drelk
