/*
 * Turns key snapshots into hotkey presses by comparing each action's combination with the held
 * flag and release time that the action keeps between calls.
 */
#include "drelk/hotkeys.h"

namespace drelk {
namespace {

bool modifiers_match(const KeySnapshot& snapshot, const HotkeyCombo& combo) {
  return is_key_down(snapshot, key::Ctrl) == combo.ctrl && is_key_down(snapshot, key::Shift) == combo.shift &&
         is_key_down(snapshot, key::Alt) == combo.alt;
}

bool combo_down(const KeySnapshot& snapshot, const Optional<HotkeyCombo>& combo) {
  return combo && is_key_down(snapshot, combo->key) && modifiers_match(snapshot, *combo);
}

}  // namespace

PressedList poll_hotkeys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms) {
  PressedList pressed;
  Vec<ActionRecord>& actions = runtime.registry.actions;
  for (usize i = 0; i < actions.size(); ++i) {
    ActionRecord& action = actions[i];
    bool down = combo_down(snapshot, action.hotkey);
    if (down && !action.held) {
      // After a release at 1000, a press seen at 1030 is dropped as a bounce, and one seen at 1050
      // counts.
      bool bounce = action.last_release && saturating_sub(now_ms, *action.last_release) < kBounceMs;
      if (!bounce) add_pressed(pressed, i);
    } else if (!down && action.held) {
      action.last_release = now_ms;
    }
    // Set for a bounced press too, so holding the keys past the bounce time doesn't report it
    // late.
    action.held = down;
  }
  return pressed;
}

}  // namespace drelk
