/*
 * Turns key names into key codes and back, and finds key codes in snapshots of the keyboard. The
 * names are written in a plain table that is packed while compiling into the one used at run time,
 * with the key code as the row number in both. Parsing splits a binding at its plus signs into
 * modifier flags and one key, and printing joins them again in a fixed order. The snapshot
 * functions go from code to virtual key and count Shift, Ctrl and Alt as down when a left or right
 * one is.
 */
#include "drelk-rt/key_codes.h"

#include "drelk-rt/config.h"

namespace drelk {
namespace {

// The key table as it is written: a code's canonical name (used when
// printing), its virtual key, and an alias the parser also accepts ("" for
// none). Only read while compiling, to make kKeys.
struct KeyDefinition {
  const char* name;
  u8 virtual_key;
  const char* alias;
};

// Indexed by key code.
constexpr KeyDefinition kKeyDefinitions[kKeyCount] = {
    {"Backspace", 0x08, ""},
    {"Tab", 0x09, ""},
    {"Enter", 0x0D, "Return"},
    {"Shift", 0x10, ""},
    {"Ctrl", 0x11, "Control"},
    {"Alt", 0x12, ""},
    {"Pause", 0x13, ""},
    {"CapsLock", 0x14, ""},
    {"Escape", 0x1B, "Esc"},
    {"Space", 0x20, ""},
    {"PageUp", 0x21, "PgUp"},
    {"PageDown", 0x22, "PgDn"},
    {"End", 0x23, ""},
    {"Home", 0x24, ""},
    {"Left", 0x25, ""},
    {"Up", 0x26, ""},
    {"Right", 0x27, ""},
    {"Down", 0x28, ""},
    {"Insert", 0x2D, "Ins"},
    {"Delete", 0x2E, "Del"},
    {"0", 0x30, ""},
    {"1", 0x31, ""},
    {"2", 0x32, ""},
    {"3", 0x33, ""},
    {"4", 0x34, ""},
    {"5", 0x35, ""},
    {"6", 0x36, ""},
    {"7", 0x37, ""},
    {"8", 0x38, ""},
    {"9", 0x39, ""},
    {"A", 0x41, ""},
    {"B", 0x42, ""},
    {"C", 0x43, ""},
    {"D", 0x44, ""},
    {"E", 0x45, ""},
    {"F", 0x46, ""},
    {"G", 0x47, ""},
    {"H", 0x48, ""},
    {"I", 0x49, ""},
    {"J", 0x4A, ""},
    {"K", 0x4B, ""},
    {"L", 0x4C, ""},
    {"M", 0x4D, ""},
    {"N", 0x4E, ""},
    {"O", 0x4F, ""},
    {"P", 0x50, ""},
    {"Q", 0x51, ""},
    {"R", 0x52, ""},
    {"S", 0x53, ""},
    {"T", 0x54, ""},
    {"U", 0x55, ""},
    {"V", 0x56, ""},
    {"W", 0x57, ""},
    {"X", 0x58, ""},
    {"Y", 0x59, ""},
    {"Z", 0x5A, ""},
    {"Numpad0", 0x60, "Num0"},
    {"Numpad1", 0x61, "Num1"},
    {"Numpad2", 0x62, "Num2"},
    {"Numpad3", 0x63, "Num3"},
    {"Numpad4", 0x64, "Num4"},
    {"Numpad5", 0x65, "Num5"},
    {"Numpad6", 0x66, "Num6"},
    {"Numpad7", 0x67, "Num7"},
    {"Numpad8", 0x68, "Num8"},
    {"Numpad9", 0x69, "Num9"},
    {"NumpadMultiply", 0x6A, "NumpadStar"},
    {"NumpadAdd", 0x6B, "NumpadPlus"},
    {"NumpadSubtract", 0x6D, "NumpadMinus"},  // 0x6C is the separator key, not used
    {"NumpadDecimal", 0x6E, "NumpadDot"},
    {"NumpadDivide", 0x6F, "NumpadSlash"},
    {"F1", 0x70, ""},
    {"F2", 0x71, ""},
    {"F3", 0x72, ""},
    {"F4", 0x73, ""},
    {"F5", 0x74, ""},
    {"F6", 0x75, ""},
    {"F7", 0x76, ""},
    {"F8", 0x77, ""},
    {"F9", 0x78, ""},
    {"F10", 0x79, ""},
    {"F11", 0x7A, ""},
    {"F12", 0x7B, ""},
    {"Comma", 0xBC, ""},
    {"Minus", 0xBD, ""},
    {"Period", 0xBE, ""},
};
// The letters of a text written as a literal.
constexpr usize text_size(const char* text) {
  usize size = 0;
  while (text[size] != '\0') ++size;
  return size;
}

// The letters of every name and alias.
constexpr usize kNamesSize = [] {
  usize size = 0;
  for (const KeyDefinition& key : kKeyDefinitions) size += text_size(key.name) + text_size(key.alias);
  return size;
}();
// Places in the text are kept as u16. The last row's empty alias is placed at kNamesSize itself,
// so that value has to fit too.
static_assert(kNamesSize <= 0xFFFF);

// The table the code reads. Every name is a place in one text of all names,
// so that the table holds no pointers (and needs no relocations) and a name
// takes no more room than its letters.
struct KeyInfo {
  u16 name_at;
  // One byte holds the length, so a name or alias can have at most 255 letters.
  u8 name_size;
  u8 virtual_key;
  u16 alias_at;
  u8 alias_size;  // 0: no alias
};

// The views it gives point into its own names and have no NUL after them, so they last only as
// long as the table does.
struct KeyTable {
  KeyInfo keys[kKeyCount];
  char names[kNamesSize];

  constexpr StringView name(u8 code) const { return {names + keys[code].name_at, keys[code].name_size}; }
  constexpr StringView alias(u8 code) const { return {names + keys[code].alias_at, keys[code].alias_size}; }
};

// Lays each name and then its alias end to end. Backspace takes places 0 to 8 and its empty alias
// is at 9 with size 0; Tab starts at 9 as well, Enter at 12, and Enter's alias Return at 17.
constexpr KeyTable pack_keys() {
  KeyTable table{};
  usize end = 0;
  auto put = [&](const char* text, u16& at, u8& size) {
    at = static_cast<u16>(end);
    size = static_cast<u8>(text_size(text));
    for (usize i = 0; i < size; ++i) table.names[end++] = text[i];
  };
  for (u8 code = 0; code < kKeyCount; ++code) {
    KeyInfo& info = table.keys[code];
    put(kKeyDefinitions[code].name, info.name_at, info.name_size);
    info.virtual_key = kKeyDefinitions[code].virtual_key;
    put(kKeyDefinitions[code].alias, info.alias_at, info.alias_size);
  }
  return table;
}

constexpr KeyTable kKeys = pack_keys();
// Ties the row order to the key constants. The samples are the last rows of their runs, so a row
// added or left out before one of them shifts it and stops the build.
static_assert(kKeys.keys[key::Delete].virtual_key == 0x2E && kKeys.keys[key::Digit9].virtual_key == 0x39 &&
              kKeys.keys[key::Z].virtual_key == 0x5A && kKeys.keys[key::Numpad9].virtual_key == 0x69 &&
              kKeys.keys[key::NumpadDivide].virtual_key == 0x6F && kKeys.keys[key::F12].virtual_key == 0x7B &&
              kKeys.keys[key::Period].virtual_key == 0xBE);
static_assert(kKeys.name(key::NumpadMultiply) == StringView("NumpadMultiply") &&
              kKeys.alias(key::Escape) == StringView("Esc") && kKeys.alias(key::Tab).empty());

// The key a word names; kKeyCount when none. Modifier words never get here.
u8 find_key(StringView word) {
  // The first matching row wins. Empty aliases are skipped because an empty word, as after the
  // plus in "Ctrl+", would otherwise match the first row and be read as Backspace.
  for (u8 code = 0; code < kKeyCount; ++code) {
    if (equals_ignoring_ascii_case(word, kKeys.name(code)) ||
        (kKeys.keys[code].alias_size != 0 && equals_ignoring_ascii_case(word, kKeys.alias(code))))
      return code;
  }
  return kKeyCount;
}

ParsedBinding binding_error(BindingError error) {
  ParsedBinding result;
  result.kind = BindingKind::Error;
  result.error = error;
  return result;
}

ParsedBinding binding_combo(HotkeyCombo combo) {
  ParsedBinding result;
  result.kind = BindingKind::Combo;
  result.combo = combo;
  return result;
}

void check_code(u8 code) { DRELK_CHECK(code < kKeyCount, "key code {} out of range", code); }

// The top bit of a key's byte says that it is held; the other bits are ignored.
bool down(const KeySnapshot& snapshot, u8 virtual_key) { return (snapshot.state[virtual_key] & 0x80) != 0; }

// Shift, Ctrl and Alt also have a left and a right key (0xA0 to 0xA5, in
// that order): the left one's virtual key, the right one's next to it; 0 for
// every other key code.
static_assert(key::Ctrl == key::Shift + 1 && key::Alt == key::Shift + 2);
u8 left_key_of(u8 code) {
  // Ctrl is one past Shift, so its left key is 0xA0 + 2 * 1 = 0xA2 and its right key 0xA3.
  return code >= key::Shift && code <= key::Alt ? static_cast<u8>(0xA0 + 2 * (code - key::Shift)) : 0;
}

bool left_or_right_down(const KeySnapshot& snapshot, u8 code) {
  u8 left = left_key_of(code);
  // Without the test for 0, every other key would read bytes 0 and 1, and 1 is the left mouse
  // button.
  return left != 0 && (down(snapshot, left) || down(snapshot, static_cast<u8>(left + 1)));
}

}  // namespace

StringView binding_error_text(BindingError error) {
  switch (error) {
    case BindingError::Empty:
      return "empty key binding";
    case BindingError::UnknownKey:
      return "unknown key name";
    case BindingError::NotOneKey:
      return "a binding is modifiers plus exactly one key, e.g. Ctrl+F5";
  }
  return "unknown key name";
}

ParsedBinding parse_binding(StringView text) {
  StringView trimmed = trim_white_space(text);
  // These words are not in the key table, so they have to be recognised before the text is split
  // into keys.
  if (equals_ignoring_ascii_case(trimmed, "none") || equals_ignoring_ascii_case(trimmed, "unbound")) {
    ParsedBinding result;
    result.kind = BindingKind::Unbound;
    return result;
  }
  if (trimmed.empty()) return binding_error(BindingError::Empty);

  HotkeyCombo combo;
  bool have_key = false;
  usize start = 0;
  while (true) {
    usize plus = trimmed.find('+', start);
    usize end = plus == StringView::npos ? trimmed.size() : plus;
    StringView word = trim_white_space(trimmed.substr(start, end - start));
    // Modifier words only set flags here, though the key table has rows for them too. Naming one
    // twice changes nothing, and their order doesn't matter.
    if (equals_ignoring_ascii_case(word, "Ctrl") || equals_ignoring_ascii_case(word, "Control")) {
      combo.ctrl = true;
    } else if (equals_ignoring_ascii_case(word, "Shift")) {
      combo.shift = true;
    } else if (equals_ignoring_ascii_case(word, "Alt")) {
      combo.alt = true;
    } else {
      u8 code = find_key(word);
      // The name is looked up before keys are counted, so a second word that is no key reports
      // UnknownKey, while "A+B" reports NotOneKey.
      if (code == kKeyCount) return binding_error(BindingError::UnknownKey);
      if (have_key) return binding_error(BindingError::NotOneKey);
      combo.key = code;
      have_key = true;
    }
    if (plus == StringView::npos) break;
    start = plus + 1;
  }
  if (have_key) return binding_combo(combo);

  // Modifiers only: a single one is its own key.
  if (combo.ctrl + combo.shift + combo.alt != 1) return binding_error(BindingError::NotOneKey);
  // The modifier's flag stays set beside its key: "Ctrl" gives ctrl and key::Ctrl together.
  // "Ctrl+Shift" has two flags and was refused above.
  combo.key = combo.ctrl ? key::Ctrl : combo.shift ? key::Shift : key::Alt;
  return binding_combo(combo);
}

// Modifiers come out as Ctrl, Shift, Alt whatever order they were typed in, and the key by its
// canonical name: "alt+ctrl+pgup" is written "Ctrl+Alt+PageUp". A modifier that is itself the key
// gets no prefix, so a lone Ctrl is "Ctrl" and parses back to the same combo.
void write_binding(Writer& out, const HotkeyCombo& combo) {
  check_code(combo.key);
  if (combo.ctrl && combo.key != key::Ctrl) out.put("Ctrl+");
  if (combo.shift && combo.key != key::Shift) out.put("Shift+");
  if (combo.alt && combo.key != key::Alt) out.put("Alt+");
  out.put(kKeys.name(combo.key));
}

String format_binding(const HotkeyCombo& combo) {
  String text;
  Writer out(text);
  write_binding(out, combo);
  return text;
}

StringView key_name(u8 code) {
  check_code(code);
  return kKeys.name(code);
}

u8 virtual_key(u8 code) {
  check_code(code);
  return kKeys.keys[code].virtual_key;
}

namespace {

// Whether any byte of the snapshot has its down bit, eight bytes at a time.
bool any_down(const KeySnapshot& snapshot) {
  u64 bits = 0;
  // Steps of eight need the state's size to be a multiple of 8, or the last copy would read past
  // its end.
  for (usize at = 0; at < sizeof snapshot.state; at += 8) {
    u64 word;
    __builtin_memcpy(&word, snapshot.state + at, 8);
    bits |= word;
  }
  return (bits & 0x8080808080808080ull) != 0;
}

}  // namespace

KeyCodes keys_down(const KeySnapshot& snapshot) {
  KeyCodes codes;
  // With nothing held the table need not be walked. A true answer proves less, since the held byte
  // may belong to a mouse button or a key without a code.
  if (!any_down(snapshot)) return codes;
  for (u8 code = 0; code < kKeyCount; ++code) {
    if (down(snapshot, kKeys.keys[code].virtual_key)) codes.add(code);
  }
  // Covers a snapshot that marks only the left or right key: 0xA3 held with 0x11 up still counts
  // as Ctrl.
  for (u8 code = key::Shift; code <= key::Alt; ++code) {
    if (left_or_right_down(snapshot, code)) codes.add(code);
  }
  return codes;
}

bool is_key_down(const KeySnapshot& snapshot, u8 code) {
  // The call to virtual_key comes first and checks the code's range.
  return down(snapshot, virtual_key(code)) || left_or_right_down(snapshot, code);
}

// Adds each virtual key that is_key_down looks at for this code, so the two must change together.
// Alt adds 0x12, 0xA4 and 0xA5; F5 adds only 0x74.
void add_key(VirtualKeys& keys, u8 code) {
  keys.add(virtual_key(code));
  if (u8 left = left_key_of(code)) {
    keys.add(left);
    keys.add(static_cast<u8>(left + 1));
  }
}

void add_all_keys(VirtualKeys& keys) {
  for (u8 code = 0; code < kKeyCount; ++code) add_key(keys, code);
}

}  // namespace drelk
