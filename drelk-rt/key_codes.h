#pragma once
// The framework's 86 key codes with their names and virtual keys, the text form
// of a hotkey ("Ctrl+Shift+F9"), and the key-down test on a keyboard snapshot.
#include "drelk-rt/base/bit_set.h"
#include "drelk-rt/base/string.h"
#include "include/drelk/keys.h"

namespace drelk {

// One number per combination, below kCombinationNumbers, for every value of
// its fields: two combinations are equal when their numbers are.
inline constexpr usize kCombinationNumbers = usize{256} * 8;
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
