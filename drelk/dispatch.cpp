/*
 * Calls registered action callbacks and carries those that fail with ModelStreaming over to a
 * later call through `runtime.waiting`. A new press and a retry both go through run_action(),
 * which tells them apart by whether `now_ms` equals the time of the first attempt. Other errors
 * are logged and end the attempt.
 */
#include "drelk/dispatch.h"

#include "drelk-rt/log.h"
#include "drelk/menu_runtime.h"

namespace drelk {
namespace {

bool is_waiting(const Runtime& runtime, u64 action) {
  for (const WaitingAction& waiting : runtime.waiting) {
    if (waiting.action == action) return true;
  }
  return false;
}

ErrorOr<void> call_action(Runtime& runtime, u64 action, u64 now_ms) {
  TickContext context{runtime.shared, now_ms};
  ActionRecord& record = runtime.registry.actions[action];
  ProfileTimer timer(runtime.settings.profile_actions, runtime.shared, "action:", record.name);
  return record.callback(context);
}

void run_action(Runtime& runtime, u64 action, u64 first_attempt, u64 now_ms) {
  ErrorOr<void> result = call_action(runtime, action, now_ms);
  const String& name = runtime.registry.actions[action].name;
  if (!result.is_error()) {
    if (now_ms != first_attempt) log_format("action `{}` done after waiting {} ms", name, now_ms - first_attempt);
    return;
  }
  if (result.error().kind() != ModErrorKind::ModelStreaming) {
    log_format("action `{}` failed: {}", name, result.error().message());
    return;
  }
  // The wait counts from the first attempt, whose time each retry passes on unchanged: with a
  // limit of 5000 and a first attempt at 1000, a failure at 5999 waits on and one at 6000 times
  // out.
  if (saturating_sub(now_ms, first_attempt) < runtime.settings.model_wait_ms) {
    runtime.waiting.push(WaitingAction{action, first_attempt});
    if (now_ms == first_attempt) log_format("action `{}`: waiting for a model to stream in", name);
  } else {
    log_format("action `{}` failed: {}", name, ModError(ModErrorKind::ModelTimeout).message());
  }
}

}  // namespace

void retry_waiting(Runtime& runtime, u64 now_ms) {
  // The list is emptied before the loop, since run_action() pushes an action that must wait on
  // back onto it.
  Vec<WaitingAction> waiting = runtime.waiting.take();
  for (const WaitingAction& entry : waiting) run_action(runtime, entry.action, entry.first_attempt, now_ms);
}

// The open menu is checked for each action: a menu action earlier in the list
// may have opened it.
void dispatch(Runtime& runtime, const PressedList& pressed, u64 now_ms) {
  for (u64 action : pressed) {
    if (held_back_by_menu(runtime, action)) continue;
    if (is_menu_action(runtime, action)) {
      toggle_menu(runtime, now_ms);
    } else if (!is_waiting(runtime, action)) {
      run_action(runtime, action, now_ms, now_ms);
    }
  }
}

}  // namespace drelk
