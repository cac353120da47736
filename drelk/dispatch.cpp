// Hotkey edges, menu key capture, and running the pressed actions, retrying
// those that wait for a game model to stream in.
#include "drelk-rt/log.h"
#include "drelk/tick.h"

namespace drelk {
namespace {

constexpr u64 kBounceMs = 50;

bool modifiers_match(const KeySnapshot& snapshot, const HotkeyCombo& combo) {
  return is_key_down(snapshot, key::Ctrl) == combo.ctrl && is_key_down(snapshot, key::Shift) == combo.shift &&
         is_key_down(snapshot, key::Alt) == combo.alt;
}

bool combo_down(const KeySnapshot& snapshot, const Optional<HotkeyCombo>& combo) {
  return combo && is_key_down(snapshot, combo->key) && modifiers_match(snapshot, *combo);
}

bool recently_released(const Vec<ReleasedKey>& released, u8 code) {
  for (const ReleasedKey& key : released) {
    if (key.code == code) return true;
  }
  return false;
}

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

// One key of the menu's capture: a key that goes down makes an event unless
// it bounced, one that goes up is remembered for the bounce time.
void track_menu_key(MenuState& menu, u8 code, bool down, bool shift, u64 now_ms) {
  bool held = menu.held_keys.contains(code);
  if (held && !down) {
    menu.released_keys.push(ReleasedKey{code, now_ms});
    for (usize i = 0; i < menu.held_keys.size(); ++i) {
      if (menu.held_keys[i] == code) {
        menu.held_keys.remove(i);
        break;
      }
    }
  } else if (!held && down) {
    menu.held_keys.push(code);
    if (!recently_released(menu.released_keys, code)) menu.events.push(MenuKeyEvent{code, shift});
  }
}

}  // namespace

PressedList poll_hotkeys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms) {
  PressedList pressed;
  Vec<ActionRecord>& actions = runtime.registry.actions;
  for (usize i = 0; i < actions.size(); ++i) {
    ActionRecord& action = actions[i];
    bool down = combo_down(snapshot, action.hotkey);
    if (down && !action.held) {
      bool bounce = action.last_release && saturating_sub(now_ms, *action.last_release) < kBounceMs;
      if (!bounce) add_pressed(pressed, i);
    } else if (!down && action.held) {
      action.last_release = now_ms;
    }
    action.held = down;
  }
  return pressed;
}

void poll_menu_keys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms, PressedList& pressed) {
  if (!runtime.menu || !runtime.menu->is_open()) return;
  MenuState& menu = *runtime.menu;
  KeyCodes down = keys_down(snapshot);
  bool shift = down.has(key::Shift);
  for (usize i = 0; i < menu.released_keys.size();) {
    if (saturating_sub(now_ms, menu.released_keys[i].time) >= kBounceMs) {
      menu.released_keys.remove(i);
    } else {
      ++i;
    }
  }
  // Nothing down and nothing held: no key went up or down.
  if (!down.empty() || !menu.held_keys.empty()) {
    for (u8 code = 0; code < kKeyCount; ++code) track_menu_key(menu, code, down.has(code), shift, now_ms);
  }
  PressedList kept;
  for (u64 action : pressed) {
    if (action == menu.action_index) kept.push(action);
  }
  pressed = move(kept);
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
  if (saturating_sub(now_ms, first_attempt) < runtime.settings.model_wait_ms) {
    runtime.waiting.push(WaitingAction{action, first_attempt});
    if (now_ms == first_attempt) log_format("action `{}`: waiting for a model to stream in", name);
  } else {
    log_format("action `{}` failed: {}", name, ModError(ModErrorKind::ModelTimeout).message());
  }
}

void retry_waiting(Runtime& runtime, u64 now_ms) {
  Vec<WaitingAction> waiting = runtime.waiting.take();
  for (const WaitingAction& entry : waiting) run_action(runtime, entry.action, entry.first_attempt, now_ms);
}

void dispatch(Runtime& runtime, const PressedList& pressed, u64 now_ms) {
  for (u64 action : pressed) {
    if (runtime.menu && action == runtime.menu->action_index) {
      toggle_menu(runtime, now_ms);
    } else if (!runtime.menu || !runtime.menu->is_open()) {
      if (!is_waiting(runtime, action)) run_action(runtime, action, now_ms, now_ms);
    }
  }
}

}  // namespace drelk
