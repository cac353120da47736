#pragma once
// The open menu's key capture: every key code is watched while the menu is
// open, and a key that goes down (unless it bounced) becomes a key event for
// the menu's update.
#include "drelk/pressed_list.h"
#include "drelk/runtime.h"

namespace drelk {

// On opening: the keys down now count as held, so that only later presses
// make events.
void start_key_capture(MenuState& menu);

// The tick's step while the menu is open: its key events, and of the tick's
// presses only those the open menu lets run.
void poll_menu_keys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms, PressedList& pressed);

}  // namespace drelk
