#pragma once
// Timers that run callbacks inside the tick, once or repeatedly, and can be
// cancelled at any time, also from inside a callback.
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/function.h"
#include "include/drelk/context.h"

namespace drelk {

struct TimerEntry {
  TimerCallback callback;
  u64 id;
  u64 due;
};

class Schedule {
 public:
  // Needs the shared state borrowed for change; returns the new id (from 1).
  u64 schedule(u64 due, TimerCallback callback);
  // Removes the entry, or marks it when it is taken out for the running tick.
  void cancel(u64 id);

  usize size() const { return timers_.size(); }
  const Vec<TimerEntry>& timers() const { return timers_; }

 private:
  friend void run_due(SharedCell& shared, u64 now_ms);
  Vec<TimerEntry> timers_;
  // The storage of the running tick's due entries, kept for the next tick
  // so that a timer's run allocates nothing.
  Vec<TimerEntry> due_;
  Vec<u64> cancel_list_;
  Vec<u64> running_;
  u64 next_id_ = 0;
};

// Runs every timer due at or before `now_ms`, by due time and then id, with no
// borrow held during a call.
void run_due(SharedCell& shared, u64 now_ms);

}  // namespace drelk
