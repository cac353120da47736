// The home thread: actions, timers and the menu run on one thread at a time.
// Presses seen on another thread are queued for it, and a thread that keeps
// calling takes over when the home thread has been silent for 501 ms.
#include "../drelk-rt/log.h"
#include "tick.h"

namespace drelk {
namespace {

constexpr u64 kHomeSilenceMs = 501;
constexpr u64 kQueuedPressLifeMs = 2000;
constexpr usize kMostReportedThreads = 8;
constexpr u32 kMostTakeoverMessages = 5;

bool has_queued(const Vec<QueuedPress>& queued, u64 action) {
  for (const QueuedPress& press : queued) {
    if (press.action == action) return true;
  }
  return false;
}

void queue_for_home(Runtime& runtime, const PressedList& pressed, u64 now_ms) {
  for (u64 action : pressed) {
    if (!has_queued(runtime.queued_presses, action)) runtime.queued_presses.push(QueuedPress{action, now_ms});
  }
}

}  // namespace

// A tick names at most this many unknown names; the rest it counts.
constexpr usize kMostUnknownNamesSaid = 10;

void take_named_requests(Runtime& runtime, PressedList& pressed) {
  Vec<String> names = take_queued_names();
  if (names.empty()) return;
  Vec<StringView> said;
  u64 unsaid = 0;
  for (const String& name : names) {
    if (Optional<u64> action = runtime.registry.find_action(name)) {
      add_pressed(pressed, *action);
    } else if (said.size() < kMostUnknownNamesSaid && !said.contains(name)) {
      said.push(name);
      log_format("no action `{}` to run", name);
    } else {
      ++unsaid;
    }
  }
  if (unsaid != 0) log_format("no action to run for {} more queued name(s)", unsaid);
}

bool check_thread(Runtime& runtime, u32 thread, PressedList& pressed, u64 now_ms, bool& report_thread) {
  if (thread != runtime.home_thread && saturating_sub(now_ms, runtime.last_home_call) < kHomeSilenceMs) {
    queue_for_home(runtime, pressed, now_ms);
    if (!runtime.reported_threads.contains(thread) && runtime.reported_threads.size() < kMostReportedThreads) {
      runtime.reported_threads.push(thread);
      report_thread = true;
    }
    return false;
  }
  bool took_over = thread != runtime.home_thread;
  if (took_over) {
    runtime.home_thread = thread;
    runtime.home_changes += 1;
  }
  runtime.last_home_call = now_ms;

  PressedList handed_over;
  u64 dropped = 0;
  for (const QueuedPress& press : runtime.queued_presses.take()) {
    if (saturating_sub(now_ms, press.press_time) > kQueuedPressLifeMs) {
      ++dropped;
    } else {
      add_pressed(handed_over, press.action);
    }
  }
  for (u64 action : pressed) add_pressed(handed_over, action);
  pressed = move(handed_over);

  if (took_over && runtime.home_changes <= kMostTakeoverMessages) {
    log_format("actions now run on thread {} (the previous one stopped calling)", thread);
  }
  if (dropped != 0) {
    log_format("dropped {} hotkey press(es) queued on another thread for over {} ms", dropped, kQueuedPressLifeMs);
  }
  return true;
}

}  // namespace drelk
