/*
 * Does the work of one frame call, and the last work at unload. Presses from hotkeys, queued names
 * and the menu's keys pass through one list to check_thread, which either adds the presses waiting
 * for the home thread or queues these and ends the tick. Timers, actions and the menu therefore
 * run only after that check has passed.
 */
#include "drelk/tick.h"

#include "drelk-rt/base/host_services.h"
#include "drelk-rt/keyboard_state.h"
#include "drelk-rt/log.h"
#include "drelk/dispatch.h"
#include "drelk/hotkeys.h"
#include "drelk/menu_keys.h"
#include "drelk/menu_runtime.h"
#include "drelk/name_queue.h"

namespace drelk {
namespace {

void run_timers(Runtime& runtime, u64 now_ms) {
  ProfileTimer timer(runtime.settings.profile_actions, runtime.shared, "timers");
  run_due(runtime.shared, now_ms);
}

const VirtualKeys& wanted_keys(const Runtime& runtime) {
  return menu_is_open(runtime) ? runtime.wanted_keys.open : runtime.wanted_keys.closed;
}

void report_profile(Runtime& runtime, u64 now_ms) {
  // The mutable borrow ends with this statement, before anything is logged.
  Vec<String> lines = runtime.shared.borrow_mut()->profiler.take_report_if_due(now_ms);
  for (const String& line : lines) log_message(line);
}

}  // namespace

void tick(Runtime& runtime, u64 now_ms) {
  // Stands before the thread check, so a call on another thread also gives the bus its heartbeat.
  heartbeat(runtime.shared.borrow()->bus, now_ms);
  KeySnapshot snapshot = take_snapshot(wanted_keys(runtime));
  PressedList pressed = poll_hotkeys(runtime, snapshot, now_ms);
  take_named_requests(runtime, pressed);
  poll_menu_keys(runtime, snapshot, now_ms, pressed);
  u32 thread = host::current_thread_id();
  bool report_thread = false;
  if (!check_thread(runtime.home, thread, pressed, now_ms, report_thread)) {
    if (report_thread) {
      log_format("the cheat-input handler also ran on thread {}; presses seen there are queued for the home thread",
                 thread);
    }
    return;
  }
  run_timers(runtime, now_ms);
  retry_waiting(runtime, now_ms);
  dispatch(runtime, pressed, now_ms);
  update_menu(runtime, now_ms);
  report_profile(runtime, now_ms);
}

void stop_runtime(Runtime& runtime, u64 now_ms) {
  log_message("unloading: a hot-reload host stops this copy of the mod");
  // Taken out of the Runtime first; a hook that fails is logged and the next one still runs.
  Vec<UnloadHook> hooks = runtime.unload_hooks.take();
  for (UnloadHook& hook : hooks) {
    TickContext context{runtime.shared, now_ms};
    ErrorOr<void> result = hook(context);
    if (result.is_error()) log_format("unload hook failed: {}", result.error().message());
    hook.reset();
  }
  hide_menu_for_unload(runtime, now_ms);
  {
    // The exports stay on the bus until the hooks and the menu are done.
    auto shared = runtime.shared.borrow();
    withdraw_exports(shared->bus);
  }
  log_message("unloaded");
}

}  // namespace drelk
