#include "drelk/menu_keys.h"

#include "drelk-rt/keyboard_state.h"
#include "drelk/hotkeys.h"
#include "drelk/menu_runtime.h"

namespace drelk {
namespace {

bool recently_released(const Vec<ReleasedKey>& released, u8 code) {
  for (const ReleasedKey& key : released) {
    if (key.code == code) return true;
  }
  return false;
}

void forget_old_releases(MenuState& menu, u64 now_ms) {
  for (usize i = 0; i < menu.released_keys.size();) {
    if (saturating_sub(now_ms, menu.released_keys[i].time) >= kBounceMs) {
      menu.released_keys.remove(i);
    } else {
      ++i;
    }
  }
}

// One key of the capture that went up or down: one that goes down makes an
// event unless it bounced, one that goes up is remembered for the bounce time.
void track_menu_key(MenuState& menu, u8 code, bool down, bool shift, u64 now_ms) {
  if (down) {
    menu.held_keys.add(code);
    if (!recently_released(menu.released_keys, code)) menu.events.push(MenuKeyEvent{code, shift});
  } else {
    menu.held_keys.remove(code);
    menu.released_keys.push(ReleasedKey{code, now_ms});
  }
}

}  // namespace

void start_key_capture(MenuState& menu) {
  menu.held_keys = keys_down(take_snapshot());
  menu.events.clear();
}

void poll_menu_keys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms, PressedList& pressed) {
  if (!menu_is_open(runtime)) return;
  MenuState& menu = *runtime.menu;
  KeyCodes down = keys_down(snapshot);
  bool shift = down.has(key::Shift);
  forget_old_releases(menu, now_ms);
  // The keys down now but not held, or held but no longer down, in the order of their codes.
  KeyCodes went = down ^ menu.held_keys;
  went.for_each([&](u8 code) { track_menu_key(menu, code, down.has(code), shift, now_ms); });
  PressedList kept;
  for (u64 action : pressed) {
    if (!held_back_by_menu(runtime, action)) kept.push(action);
  }
  pressed = move(kept);
}

}  // namespace drelk
