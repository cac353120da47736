#pragma once
// The framework's key codes and the hotkey combination an action is bound to.
#include "drelk-rt/base/types.h"

namespace drelk {

inline constexpr u8 kKeyCount = 86;

// Key codes by name, in their fixed numbering (the order of the key table).
namespace key {
enum : u8 {
  Backspace = 0,
  Tab,
  Enter,
  Shift,
  Ctrl,
  Alt,
  Pause,
  CapsLock,
  Escape,
  Space,
  PageUp,
  PageDown,
  End,
  Home,
  Left,
  Up,
  Right,
  Down,
  Insert,
  Delete,
  Digit0 = 20,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  A = 30,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Numpad0 = 56,
  Numpad1,
  Numpad2,
  Numpad3,
  Numpad4,
  Numpad5,
  Numpad6,
  Numpad7,
  Numpad8,
  Numpad9,
  NumpadMultiply = 66,
  NumpadAdd,
  NumpadSubtract,
  NumpadDecimal,
  NumpadDivide,
  F1 = 71,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Comma = 83,
  Minus,
  Period,
};
}  // namespace key
static_assert(key::Z == 55 && key::Numpad9 == 65 && key::F12 == 82 && key::Period == kKeyCount - 1);

struct HotkeyCombo {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  u8 key = 0;  // a key code below kKeyCount

  bool operator==(const HotkeyCombo&) const = default;
};

}  // namespace drelk
