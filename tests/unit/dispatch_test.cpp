// Running actions on a Runtime built by hand: waits for models, failures, and
// unload's hooks.
#include "drelk/dispatch.h"

#include "drelk/framework_settings.h"
#include "drelk/tick.h"
#include "testbench/log_messages.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

PressedList pressed(u64 action) {
  PressedList list;
  list.push(action);
  return list;
}

// Fixture around a Runtime that nothing starts: tests fill its registry and hooks themselves, and
// `calls` counts the runs of actions made by add_loading_action.
class Dispatch : public Linked {
 protected:
  Dispatch() { host.set_time_ms(1000); }

  // An action that reports a model still streaming until `ready_at`.
  u64 add_loading_action(StringView name, u64 ready_at) {
    // The callback keeps `this`, so it may only run while the fixture lives; `runtime` is a
    // member, which ensures that.
    runtime.registry.register_action(name, none,
                                     ActionCallback::from([this, ready_at](TickContext& c) -> ErrorOr<void> {
                                       ++calls;
                                       if (c.now_ms < ready_at) return ModError(ModErrorKind::ModelStreaming);
                                       return {};
                                     }));
    runtime.registry.bind_hotkeys(config, 1);
    // A press names an action by its index in the registry, and the newest action is the last one.
    return runtime.registry.actions.size() - 1;
  }

  // One frame: waiting actions are retried before new presses run. An action that starts to wait
  // in dispatch therefore gets its first retry on the next tick.
  void tick_at(u64 now, PressedList pressed = {}) {
    host.set_time_ms(now);
    retry_waiting(runtime, now);
    dispatch(runtime, pressed, now);
  }

  // Presses `action` at 1000 ms: it still waits for its model just before
  // `wait_ms` have passed and waits no more when they have.
  void expect_wait_ends_after(u64 action, u64 wait_ms) {
    tick_at(1000, pressed(action));
    // For a wait of 2000 ms the ticks fall at 1000, 2999 and 3000, so the limit itself already
    // counts as expired.
    tick_at(1000 + wait_ms - 1);
    EXPECT_EQ(runtime.waiting.size(), 1u);
    tick_at(1000 + wait_ms);
    EXPECT_TRUE(runtime.waiting.empty());
  }

  std::vector<std::string> messages() { return testbench::log_messages(host.debug_lines()); }

  Configuration config;
  Runtime runtime;
  int calls = 0;
};

TEST_F(Dispatch, ActionWaitsForAModelAndIsRetriedEveryTick) {
  u64 load = add_loading_action("load", 1300);
  tick_at(1000, pressed(load));
  tick_at(1100, pressed(load));  // pressed again while it waits: ignored
  tick_at(1200);
  tick_at(1300);
  tick_at(1400);
  // One call each at 1000, 1100, 1200 and 1300. The second press adds none, and at 1400 nothing
  // waits any more.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(messages(), (std::vector<std::string>{"action `load`: waiting for a model to stream in",
                                                  "action `load` done after waiting 300 ms"}));
  EXPECT_TRUE(runtime.waiting.empty());
}

TEST_F(Dispatch, WaitingEndsAfterTheModelWait) {
  runtime.settings.model_wait_ms = 2000;
  // No clock value is below ready_at's maximum except in the sense that all earlier ones are, so
  // this model never arrives.
  u64 load = add_loading_action("load", ~u64(0));
  expect_wait_ends_after(load, 2000);
  tick_at(3100);
  // The action still gets a last try on the tick that ends its wait: it runs at 1000, 2999 and
  // 3000, then not at 3100.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(messages().back(), "action `load` failed: the model did not stream in in time");
  tick_at(3200, pressed(load));  // a new press starts waiting again
  EXPECT_EQ(runtime.waiting.size(), 1u);
}

// With nothing set, an action waits 5000 ms for its model and is not timed.
TEST_F(Dispatch, EmptySettingsWait5000MsForAModelAndProfileNothing) {
  StartupMessages settings_messages;
  runtime.settings = read_framework_settings(Configuration(), settings_messages);
  u64 load = add_loading_action("load", ~u64(0));
  expect_wait_ends_after(load, 5000);
  EXPECT_EQ(messages().back(), "action `load` failed: the model did not stream in in time");
  EXPECT_TRUE(runtime.shared.borrow()->profiler.scopes.empty());
}

TEST_F(Dispatch, OtherFailuresAreLoggedAndTheNextActionStillRuns) {
  runtime.registry.register_action(
      "broken", none, ActionCallback::from([](TickContext&) -> ErrorOr<void> { return ModError::failed("boom"); }));
  u64 ok = add_loading_action("fine", 0);
  PressedList both;
  // `broken` was registered first, so its index is 0.
  both.push(0);
  both.push(ok);
  tick_at(1000, move(both));
  // The second `failed:` is part of the error's own text. An action that succeeds at its first try
  // logs nothing.
  EXPECT_EQ(messages(), std::vector<std::string>{"action `broken` failed: failed: boom"});
  EXPECT_EQ(calls, 1);
}

TEST_F(Dispatch, UnloadRunsEveryHookInOrderAndReportsFailures) {
  std::vector<std::string> ran;
  runtime.unload_hooks.push(UnloadHook::from([&ran](TickContext&) -> ErrorOr<void> {
    ran.push_back("first");
    return ModError::failed("cannot");
  }));
  runtime.unload_hooks.push(UnloadHook::from([&ran](TickContext& c) -> ErrorOr<void> {
    ran.push_back("second at " + std::to_string(c.now_ms));
    return {};
  }));
  // The hooks see the time passed here, not the host clock, which the fixture left at 1000.
  stop_runtime(runtime, 4242);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second at 4242"}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"unloading: a hot-reload host stops this copy of the mod",
                                                  "unload hook failed: failed: cannot", "unloaded"}));
  // The list is emptied even though the first hook failed.
  EXPECT_TRUE(runtime.unload_hooks.empty());
}

}  // namespace
