#pragma once
// The framework's 86 key codes with their names and virtual keys, the text form
// of a hotkey ("Ctrl+Shift+F9"), and the key-down test on a keyboard snapshot.
#include "drelk-rt/base/bit_set.h"
#include "drelk-rt/base/string.h"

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

// One number per combination, below kCombinationNumbers, for every value of
// its fields: two combinations are equal when their numbers are.
inline constexpr usize kCombinationNumbers = 256 * 8;
constexpr u32 combination_number(const HotkeyCombo& combo) {
  return u32(combo.key) * 8 + u32(combo.ctrl) + 2 * u32(combo.shift) + 4 * u32(combo.alt);
}

enum class BindingError : u8 { Empty, UnknownKey, NotOneKey };

// The fixed text of a binding error.
StringView binding_error_text(BindingError error);

enum class BindingKind : u8 { Combo, Unbound, Error };

struct ParsedBinding {
  BindingKind kind = BindingKind::Error;
  HotkeyCombo combo;                         // when kind is Combo
  BindingError error = BindingError::Empty;  // when kind is Error
};

// A hotkey text as written in the `[keys]` section: modifiers and one key
// joined by `+`, names compared ASCII case-insensitively; "none" or
// "unbound" name no hotkey. No side effects.
ParsedBinding parse_binding(StringView text);

// Modifiers in the order Ctrl, Shift, Alt, then the key's canonical name; a
// modifier that is itself the key is written once.
String format_binding(const HotkeyCombo& combo);
// The same text, written to `out`: at most kLongestBinding bytes.
void write_binding(Writer& out, const HotkeyCombo& combo);
inline constexpr usize kLongestBinding = 29;  // "Ctrl+Shift+Alt+NumpadMultiply"

// The canonical name and the Windows virtual key of a key code.
StringView key_name(u8 code);
u8 virtual_key(u8 code);

// Key states by virtual key; bit 7 is set when the key is down.
struct KeySnapshot {
  u8 state[256];
};

// Shift, Ctrl and Alt are also down when their left or right key is.
bool is_key_down(const KeySnapshot& snapshot, u8 code);

// Key codes, and virtual keys: the keys a tick asks the system about.
using KeyCodes = BitSet<kKeyCount>;
using VirtualKeys = BitSet<256>;

// Every key code that is_key_down finds down, in one walk of the key table.
KeyCodes keys_down(const KeySnapshot& snapshot);

// Adds the virtual keys is_key_down reads for a key code.
void add_key(VirtualKeys& keys, u8 code);
// Adds the keys of all 86 key codes.
void add_all_keys(VirtualKeys& keys);

}  // namespace drelk
