// The home thread: actions, timers and the menu run on one thread at a time.
// Presses seen on another thread are queued for it, and a thread that keeps
// calling takes over when the home thread has been silent for 501 ms.
#include "drelk-rt/log.h"
#include "drelk/tick.h"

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

// Names a tick turns away: at most this many are named, the rest counted.
constexpr usize kMostNamesSaid = 10;

class TurnedAway {
 public:
  // Says `name` or counts it; a name already said is counted too.
  void tell(StringView name, StringView line) {
    if (said_.size() < kMostNamesSaid && !said_.contains(name)) {
      said_.push(name);
      log_format(line, name);
    } else {
      ++unsaid_;
    }
  }
  void tell_the_rest(StringView line) const {
    if (unsaid_ != 0) log_format(line, unsaid_);
  }

 private:
  Vec<StringView> said_;
  u64 unsaid_ = 0;
};

}  // namespace

// Names of actions other than the menu's are dropped while the menu is open,
// as their hotkeys are; the caller was told they were queued, so the log says so.
void take_named_requests(Runtime& runtime, PressedList& pressed) {
  Vec<String> names = take_queued_names();
  if (names.empty()) return;
  const MenuState* open_menu = runtime.menu && runtime.menu->is_open() ? &*runtime.menu : nullptr;
  TurnedAway unknown, held_by_menu;
  for (const String& name : names) {
    Optional<u64> action = runtime.registry.find_action(name);
    if (!action) {
      unknown.tell(name, "no action `{}` to run");
    } else if (open_menu != nullptr && *action != open_menu->action_index) {
      held_by_menu.tell(name, "action `{}` not run: the menu is open");
    } else {
      add_pressed(pressed, *action);
    }
  }
  unknown.tell_the_rest("no action to run for {} more queued name(s)");
  held_by_menu.tell_the_rest("{} more queued name(s) not run: the menu is open");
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
