/*
 * Checks how the schedule runs, repeats and cancels timers, with the time passed to `run_due` by
 * hand. A timer goes in with a due time and a callback and gets an id, counted from 1; the
 * callback's result says whether it repeats and when. The schedule sits in a `SharedCell` that
 * callbacks reach through their `TickContext`, so no borrow may be open while `run_due` runs.
 */
#include <memory>

#include "drelk/shared_state.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Timers : public Linked {
 protected:
  SharedCell shared;
  std::vector<std::string> calls;

  // A timer that logs its name, may act on the schedule, and repeats `period` later (0: once).
  u64 add(const std::string& name, u64 due, u64 period, std::function<void(TickContext&)> act = nullptr,
          std::shared_ptr<int> alive = nullptr) {
    // `alive` is captured just to be counted: after `add` returns, the callback holds one
    // reference beside the caller's, and the count drops from 2 to 1 when the callback is
    // destroyed.
    auto callback = TimerCallback::from([this, name, period, act, alive](TickContext& context, u64 now) {
      calls.push_back(name + "@" + std::to_string(now));
      if (act) act(context);
      // The next due time counts from `now`, not from the time the timer was due: due at 5 but run
      // at 10, a period of 100 gives 110.
      return TimerResult{period != 0, now + period};
    });
    return shared.borrow_mut()->schedule.schedule(due, move(callback));
  }
  void cancel(TickContext& context, u64 id) { context.cancel(id); }
  usize pending() { return shared.borrow()->schedule.size(); }
};

TEST_F(Timers, DueEntriesRunByDueTimeThenId) {
  EXPECT_EQ(add("c", 20, 0), 1u);
  EXPECT_EQ(add("a", 10, 0), 2u);
  EXPECT_EQ(add("b", 20, 0), 3u);
  EXPECT_EQ(add("later", 31, 0), 4u);
  run_due(shared, 30);
  // `c` and `b` are both due at 20, so their ids 1 and 3 decide, not their names. An entry is due
  // at its exact time: `later` waits at 30 and runs at 31.
  EXPECT_EQ(calls, (std::vector<std::string>{"a@30", "c@30", "b@30"}));
  EXPECT_EQ(pending(), 1u);
  run_due(shared, 31);
  EXPECT_EQ(calls.back(), "later@31");
  EXPECT_EQ(pending(), 0u);
}

TEST_F(Timers, ARepeatingTimerRunsWithoutAllocatingOnceTheScheduleHasGrown) {
  u64 runs = 0;
  auto callback = TimerCallback::from([&runs](TickContext&, u64 now) {
    ++runs;
    return TimerResult{true, now + 10};
  });
  shared.borrow_mut()->schedule.schedule(10, move(callback));
  run_due(shared, 10);
  // Measured after the first run, so growth up to then is not counted. The loop adds 19 runs, from
  // 20 to 200, to make 20.
  auto before = host.memory();
  for (u64 now = 20; now <= 200; now += 10) run_due(shared, now);
  EXPECT_EQ(runs, 20u);
  EXPECT_EQ(host.memory().alloc_calls + host.memory().realloc_calls, before.alloc_calls + before.realloc_calls);
  EXPECT_EQ(pending(), 1u);
}

TEST_F(Timers, CancellingALaterEntryOfTheSameTickReleasesItUncalled) {
  auto alive = std::make_shared<int>(0);
  u64 victim = 0;
  // `victim` is captured by reference because its id exists only after the next call. Both are due
  // at 10, and `first` runs earlier by due time.
  add("first", 5, 0, [&](TickContext& c) { cancel(c, victim); });
  victim = add("victim", 6, 100, nullptr, alive);
  EXPECT_EQ(alive.use_count(), 2);
  run_due(shared, 10);
  EXPECT_EQ(calls, std::vector<std::string>{"first@10"});
  EXPECT_EQ(alive.use_count(), 1);
  EXPECT_EQ(pending(), 0u);
}

TEST_F(Timers, CancellingItselfEndsARepeatingTimer) {
  auto alive = std::make_shared<int>(0);
  u64 self = 0;
  self = add(
      "self", 5, 100, [&](TickContext& c) { cancel(c, self); }, alive);
  // The callback still returns a repeat at 105; the cancel made during its own call wins over
  // that.
  run_due(shared, 5);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(alive.use_count(), 1);
  EXPECT_EQ(pending(), 0u);
}

TEST_F(Timers, CancellingAnEntryThatAlreadyRanAndRepeatsRemovesIt) {
  u64 first = add("first", 5, 100);
  add("second", 6, 0, [&](TickContext& c) { cancel(c, first); });
  run_due(shared, 10);
  EXPECT_EQ(calls, (std::vector<std::string>{"first@10", "second@10"}));
  EXPECT_EQ(pending(), 0u);
  run_due(shared, 1000);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(Timers, ANextDueInThePastRunsOncePerTick) {
  auto callback = TimerCallback::from([this](TickContext&, u64 now) {
    calls.push_back("late@" + std::to_string(now));
    // 0 is already past, so an entry put back into the same tick would run without end.
    return TimerResult{true, 0};
  });
  shared.borrow_mut()->schedule.schedule(0, move(callback));
  run_due(shared, 50);
  run_due(shared, 51);
  EXPECT_EQ(calls, (std::vector<std::string>{"late@50", "late@51"}));
}

TEST_F(Timers, TimersScheduledDuringATickRunLaterWithNewIds) {
  u64 made = 0;
  add("maker", 1, 0, [&](TickContext& c) {
    auto callback = TimerCallback::from([this](TickContext&, u64 now) {
      calls.push_back("made@" + std::to_string(now));
      return TimerResult{false, 0};
    });
    // Due at 0, yet it must wait for the next `run_due`, even though the current one is at 1.
    made = c.schedule(0, move(callback));
  });
  run_due(shared, 1);
  EXPECT_EQ(made, 2u);
  EXPECT_EQ(calls, std::vector<std::string>{"maker@1"});
  run_due(shared, 2);
  EXPECT_EQ(calls.back(), "made@2");
}

TEST_F(Timers, CancellingUnknownIdsDoesNothing) {
  add("kept", 5, 0);
  shared.borrow_mut()->schedule.cancel(99);
  // Ids start at 1, so 0 belongs to no timer.
  shared.borrow_mut()->schedule.cancel(0);
  run_due(shared, 5);
  EXPECT_EQ(calls, std::vector<std::string>{"kept@5"});
}

using TimersDeath = Timers;

TEST_F(TimersDeath, ACallbackMayNotMeetTheStateBorrowed) {
  add("rude", 1, 0);
  // A read borrow is enough to end the process with code 77. `EXPECT_EXIT` runs the statement in a
  // child process, so the test itself goes on.
  auto held = shared.borrow();
  EXPECT_EXIT(run_due(shared, 1), testing::ExitedWithCode(77), "already borrowed");
}

}  // namespace
