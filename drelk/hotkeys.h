#pragma once
// Hotkey edges: the actions whose combination went down this tick.
#include "drelk/pressed_list.h"
#include "drelk/runtime.h"

namespace drelk {

// A key that goes down again within this long of going up bounced: neither a
// hotkey nor the open menu counts it as pressed.
inline constexpr u64 kBounceMs = 50;

// The actions whose hotkey went down, with exact modifiers and the bounce.
PressedList poll_hotkeys(Runtime& runtime, const KeySnapshot& snapshot, u64 now_ms);

}  // namespace drelk
