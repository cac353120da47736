/*
 * Keeps timers in an unsorted list and runs the due ones in order. run_due moves them out under a
 * borrow of the shared state and calls them with the borrow released, so a callback can schedule
 * or cancel timers itself. Meanwhile running_ holds their ids, and cancel_list_ carries
 * cancellations to the run.
 */
#include "drelk/schedule.h"

#include "drelk-rt/base/sort.h"
#include "drelk/shared_state.h"

namespace drelk {
namespace {

bool runs_before(const TimerEntry& a, const TimerEntry& b) { return a.due != b.due ? a.due < b.due : a.id < b.id; }

// Moves the due entries out of the timers into `due`, in running order.
void take_due(Vec<TimerEntry>& timers, u64 now_ms, Vec<TimerEntry>& due) {
  for (usize i = 0; i < timers.size();) {
    if (timers[i].due <= now_ms) {
      // The last entry fills the gap, so the index stays put to look at it too; the order this
      // loses is restored by the sort below.
      due.push(timers.swap_remove(i));
    } else {
      ++i;
    }
  }
  stable_sort(due, runs_before);
}

void remove_all(Vec<u64>& ids, u64 id) {
  for (usize i = 0; i < ids.size();) {
    if (ids[i] == id) {
      ids.remove(i);
    } else {
      ++i;
    }
  }
}

// Removes `id` from the cancel list; true when it was there.
bool take_cancelled(Vec<u64>& cancel_list, u64 id) {
  for (usize i = 0; i < cancel_list.size(); ++i) {
    if (cancel_list[i] == id) {
      cancel_list.swap_remove(i);
      return true;
    }
  }
  return false;
}

}  // namespace

u64 Schedule::schedule(u64 due, TimerCallback callback) {
  next_id_ += 1;
  timers_.push(TimerEntry{move(callback), next_id_, due});
  return next_id_;
}

void Schedule::cancel(u64 id) {
  for (usize i = 0; i < timers_.size(); ++i) {
    if (timers_[i].id == id) {
      TimerEntry dropped = timers_.swap_remove(i);
      return;
    }
  }
  // Only an id of the running tick is marked, and once, so cancelling a finished or unknown id
  // leaves nothing behind.
  if (running_.contains(id) && !cancel_list_.contains(id)) cancel_list_.push(id);
}

void run_due(SharedCell& shared, u64 now_ms) {
  Vec<TimerEntry> due;
  {
    auto state = shared.borrow_mut();
    Schedule& schedule = state->schedule;
    take_due(schedule.timers_, now_ms, schedule.due_);
    if (schedule.due_.empty()) return;
    due = schedule.due_.take();
    schedule.running_.clear();
    for (const TimerEntry& entry : due) schedule.running_.push(entry.id);
  }
  for (TimerEntry& entry : due) {
    bool cancelled_before = false;
    {
      auto state = shared.borrow_mut();
      Schedule& schedule = state->schedule;
      // A callback that ran earlier in this tick may have cancelled this entry.
      if (take_cancelled(schedule.cancel_list_, entry.id)) {
        remove_all(schedule.running_, entry.id);
        cancelled_before = true;
      }
    }
    if (cancelled_before) {
      // The callback is destroyed here, after the borrow has ended.
      entry.callback.reset();
      continue;
    }
    TickContext context{shared, now_ms};
    TimerResult result = entry.callback(context, now_ms);
    {
      auto state = shared.borrow_mut();
      Schedule& schedule = state->schedule;
      remove_all(schedule.running_, entry.id);
      // Taken for a one-time timer as well, so that its mark does not stay in the list.
      bool cancelled_during_call = take_cancelled(schedule.cancel_list_, entry.id);
      if (result.repeat && !cancelled_during_call) {
        // The id stays the same, so the caller can still cancel by it. A next_due that has already
        // passed waits for a later run_due, since this run's entries are already taken out.
        schedule.timers_.push(TimerEntry{move(entry.callback), entry.id, result.next_due});
      }
    }
    entry.callback.reset();
  }
  // The storage goes back for the next tick's due entries.
  due.clear();
  shared.borrow_mut()->schedule.due_ = move(due);
}

}  // namespace drelk
