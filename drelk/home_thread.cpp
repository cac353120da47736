/*
 * Decides whether the calling thread may run the presses it brings. A foreign thread's presses
 * wait in `queued_presses` until an accepted call, from the home thread or one taking over, merges
 * them into its own list. `last_call` moves only on accepted calls, so it measures the home
 * thread's silence.
 */
#include "drelk/home_thread.h"

#include "drelk-rt/log.h"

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

void queue_for_home(HomeThread& home, const PressedList& pressed, u64 now_ms) {
  for (u64 action : pressed) {
    // An action is queued once, with its first press time: pressing it again does not lengthen its
    // life.
    if (!has_queued(home.queued_presses, action)) home.queued_presses.push(QueuedPress{action, now_ms});
  }
}

}  // namespace

bool check_thread(HomeThread& home, u32 thread, PressedList& pressed, u64 now_ms, bool& report_thread) {
  // With the last accepted call at 1000, another thread is turned away at 1500 and takes over at
  // 1501.
  if (thread != home.thread && saturating_sub(now_ms, home.last_call) < kHomeSilenceMs) {
    queue_for_home(home, pressed, now_ms);
    if (!home.reported_threads.contains(thread) && home.reported_threads.size() < kMostReportedThreads) {
      home.reported_threads.push(thread);
      report_thread = true;
    }
    return false;
  }
  bool took_over = thread != home.thread;
  if (took_over) {
    home.thread = thread;
    home.changes += 1;
  }
  home.last_call = now_ms;

  PressedList handed_over;
  u64 dropped = 0;
  for (const QueuedPress& press : home.queued_presses.take()) {
    if (saturating_sub(now_ms, press.press_time) > kQueuedPressLifeMs) {
      ++dropped;
    } else {
      add_pressed(handed_over, press.action);
    }
  }
  for (u64 action : pressed) add_pressed(handed_over, action);
  pressed = move(handed_over);

  if (took_over && home.changes <= kMostTakeoverMessages) {
    log_format("actions now run on thread {} (the previous one stopped calling)", thread);
  }
  if (dropped != 0) {
    log_format("dropped {} hotkey press(es) queued on another thread for over {} ms", dropped, kQueuedPressLifeMs);
  }
  return true;
}

}  // namespace drelk
