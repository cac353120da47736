/*
 * Checks how key bindings are read from text, written back as text, numbered, and looked up in a
 * snapshot of key states. Most tests walk a table of cases or all key codes below kKeyCount, so a
 * code is an index shared by the names, the virtual keys and the parser's results. Printing and
 * parsing are tested separately against fixed texts and then against each other in a round trip.
 * The key-state tests fill a 256-byte snapshot by virtual key and query it by key code, which ties
 * them to the same table. The last test expects codes outside the table to end the process.
 */
#include "drelk-rt/key_codes.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Keys : public Linked {};
using KeysDeath = Keys;

// Also the error for a text with no ordinary key but several different modifiers, such as
// Ctrl+Alt, where neither can be taken as the one key.
const std::string kNotOneKey = "a binding is modifiers plus exactly one key, e.g. Ctrl+F5";

struct ParseCase {
  std::string text;
  BindingKind kind;
  HotkeyCombo combo;       // for Combo
  std::string error_text;  // for Error
};

// These three helpers fill the fields their kind doesn't use with empty values; the loop in the
// test compares combo or error_text only for the kind that has it.
ParseCase ok(std::string text, HotkeyCombo c) { return {std::move(text), BindingKind::Combo, c, ""}; }
ParseCase unbound(std::string text) { return {std::move(text), BindingKind::Unbound, {}, ""}; }
ParseCase fails(std::string text, std::string error) {
  return {std::move(text), BindingKind::Error, {}, std::move(error)};
}

// The cases pin the order in which errors win. Parts are judged from left to right and the first
// failure is reported: F5+F6+Bogus fails at F6 as a second key, while Bogus+F5+F6 fails at the
// unknown name. A repeated modifier counts once, and a modifier standing alone sets both its flag
// and the key. NONE and Unbound count only as the whole text, so none+F5 is an unknown name.
TEST_F(Keys, ParsesTheHotkeyTexts) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // without the break, the C of Ctrl or the F of F5 would become part of the escape before it. In
  // the last case, 0x15 with bit 0x20 set is 0x35, the character 5, so a case fold done by setting
  // that bit on every character would wrongly read it as F5.
  const ParseCase cases[] = {
      ok("Ctrl+Shift+F9", {.ctrl = true, .shift = true, .key = key::F9}),
      ok("ctrl + shift + f9", {.ctrl = true, .shift = true, .key = key::F9}),
      ok("Shift+Control+F9", {.ctrl = true, .shift = true, .key = key::F9}),
      ok("F9+Shift+Ctrl", {.ctrl = true, .shift = true, .key = key::F9}),
      ok("Ctrl+Ctrl+F5", {.ctrl = true, .key = key::F5}),
      ok("Ctrl", {.ctrl = true, .key = key::Ctrl}),
      ok("Control", {.ctrl = true, .key = key::Ctrl}),
      ok("Shift", {.shift = true, .key = key::Shift}),
      ok("alt", {.alt = true, .key = key::Alt}),
      ok("Shift+Shift", {.shift = true, .key = key::Shift}),
      ok("Shift+Tab", {.shift = true, .key = key::Tab}),
      ok("Alt+Ctrl+Shift+Period", {.ctrl = true, .shift = true, .alt = true, .key = key::Period}),
      ok("Return", {.key = key::Enter}),
      ok("PgDn", {.key = key::PageDown}),
      ok("Num7", {.key = key::Numpad7}),
      ok("NumpadStar", {.key = key::NumpadMultiply}),
      ok("Escape", {.key = key::Escape}),
      ok("ESC", {.key = key::Escape}),
      ok("numpadminus", {.key = key::NumpadSubtract}),
      ok("0", {.key = key::Digit0}),
      ok("Alt+z", {.alt = true, .key = key::Z}),
      ok("F12", {.key = key::F12}),
      ok("\t F5 \r\n", {.key = key::F5}),
      ok("\xE3\x80\x80"
         "Ctrl\xC2\xA0+\xE2\x80\x83"
         "F5\xC2\x85",
         {.ctrl = true, .key = key::F5}),  // Unicode blanks trim
      unbound("NONE"),
      unbound("Unbound"),
      unbound("  none\t"),
      fails("none+F5", "unknown key name"),
      fails("", "empty key binding"),
      fails(" \t \xE2\x80\xA8 ", "empty key binding"),
      fails("Ctrl+", "unknown key name"),
      fails("+F5", "unknown key name"),
      fails("Ctrl++F5", "unknown key name"),
      fails("Ctrl+ +F5", "unknown key name"),
      fails("+", "unknown key name"),
      fails("F5+F6", kNotOneKey),
      fails("Ctrl+F5+Esc", kNotOneKey),
      fails("F5+F6+Bogus", kNotOneKey),
      fails("Bogus+F5+F6", "unknown key name"),
      fails("F5+Bogus", "unknown key name"),
      fails("Ctrl+Alt", kNotOneKey),
      fails("Ctrl+Shift+Alt", kNotOneKey),
      ok("f", {.key = key::F}),
      fails("F13", "unknown key name"),
      fails("Ctr", "unknown key name"),
      fails("Ctrl-F5", "unknown key name"),
      fails("Numpad", "unknown key name"),
      fails("Num10", "unknown key name"),
      fails("\xC3\x84", "unknown key name"),       // non-ASCII never folds
      fails("F\xEF\xBC\x95", "unknown key name"),  // a full-width digit is not 5
      fails("\xFF+F5", "unknown key name"),
      fails("F\x15", "unknown key name"),  // only letters fold: 0x15 is not '5' in another case
  };
  for (const ParseCase& c : cases) {
    ParsedBinding got = parse_binding(StringView(c.text.data(), c.text.size()));
    EXPECT_EQ(got.kind, c.kind) << c.text;
    // With the wrong kind, the combination or error would be meaningless, so one failure is
    // reported and the next case runs.
    if (got.kind != c.kind) continue;
    if (c.kind == BindingKind::Combo) {
      // The key is a byte, which a stream would print as a character; the cast shows its number.
      EXPECT_EQ(got.combo, c.combo) << c.text << ": key " << int(got.combo.key);
    } else if (c.kind == BindingKind::Error) {
      EXPECT_EQ(str(binding_error_text(got.error)), c.error_text) << c.text;
    }
  }
}

// The key comes last, and a modifier that is itself the key isn't printed a second time: ctrl and
// shift with the key Ctrl gives Shift+Ctrl.
TEST_F(Keys, PrintsModifiersInOrderAndCanonicalNames) {
  const std::pair<HotkeyCombo, std::string> cases[] = {
      {{.ctrl = true, .shift = true, .key = key::F9}, "Ctrl+Shift+F9"},
      {{.ctrl = true, .key = key::Ctrl}, "Ctrl"},
      {{.shift = true, .key = key::Shift}, "Shift"},
      {{.alt = true, .key = key::Alt}, "Alt"},
      {{.ctrl = true, .shift = true, .alt = true, .key = key::Alt}, "Ctrl+Shift+Alt"},
      {{.ctrl = true, .shift = true, .key = key::Ctrl}, "Shift+Ctrl"},
      {{.ctrl = true, .shift = true, .alt = true, .key = key::Period}, "Ctrl+Shift+Alt+Period"},
      {{.shift = true, .key = key::Tab}, "Shift+Tab"},
      {{.key = key::Enter}, "Enter"},
      {{.key = key::PageDown}, "PageDown"},
      {{.key = key::Numpad7}, "Numpad7"},
      {{.key = key::NumpadMultiply}, "NumpadMultiply"},
      {{.key = key::Escape}, "Escape"},
      {{.alt = true, .key = key::Digit0}, "Alt+0"},
  };
  for (const auto& [c, text] : cases) EXPECT_EQ(str(format_binding(c)), text);
}

// Every combination the parser can give prints as a text that parses back to it.
// (A modifier is the key only when it is the one modifier set.)
TEST_F(Keys, EveryPrintedBindingParsesBack) {
  for (u8 code = 0; code < kKeyCount; ++code) {
    // The three low bits of mods stand for ctrl (1), shift (2) and alt (4), so 0 to 7 covers each
    // set of modifiers once.
    for (u8 mods = 0; mods < 8; ++mods) {
      HotkeyCombo c{.ctrl = (mods & 1) != 0, .shift = (mods & 2) != 0, .alt = (mods & 4) != 0, .key = code};
      // Ctrl as the key with shift also set would print as Shift+Ctrl, which the parser rejects as
      // two modifiers without a key. That leaves mods 1 for Ctrl, and likewise 2 for Shift and 4
      // for Alt.
      if (code == key::Ctrl && mods != 1) continue;
      if (code == key::Shift && mods != 2) continue;
      if (code == key::Alt && mods != 4) continue;
      String text = format_binding(c);
      ParsedBinding back = parse_binding(text);
      ASSERT_EQ(back.kind, BindingKind::Combo) << str(text);
      EXPECT_EQ(back.combo, c) << str(text);
    }
  }
}

// write_binding writes format_binding's text, and no binding is longer than
// kLongestBinding, the room a caller gives it.
TEST_F(Keys, EveryBindingFitsTheLongestBindingsRoom) {
  usize longest = 0;
  // Unlike the round trip, this skips nothing: modifier keys with other modifiers set can be
  // printed too, and must fit as well.
  for (u8 code = 0; code < kKeyCount; ++code) {
    for (u8 mods = 0; mods < 8; ++mods) {
      HotkeyCombo c{.ctrl = (mods & 1) != 0, .shift = (mods & 2) != 0, .alt = (mods & 4) != 0, .key = code};
      std::string text = str(format_binding(c));
      char buffer[kLongestBinding];
      Writer out(buffer, sizeof buffer);
      write_binding(out, c);
      // The string is built from out.size() because the longest binding fills the buffer
      // completely and leaves no room for a terminator.
      EXPECT_EQ(std::string(buffer, out.size()), text);
      longest = std::max(longest, text.size());
    }
  }
  // Equality, not just an upper bound, so the constant fails here both when it is too small and
  // when it wastes room. The longest texts have 29 characters, such as
  // Ctrl+Shift+Alt+NumpadMultiply.
  EXPECT_EQ(longest, kLongestBinding);
}

// Combination numbers tell combinations apart exactly as equality does, for
// every value a combination's fields may hold.
TEST_F(Keys, CombinationNumbersAreEqualWhenTheCombinationsAre) {
  std::vector<bool> seen(kCombinationNumbers, false);
  // The counter is wider than a byte because a u8 would wrap from 255 to 0 and the loop would
  // never end. Codes past the key table are included on purpose: the field can hold them, and
  // their numbers must be distinct too.
  for (unsigned code = 0; code < 256; ++code) {
    for (u8 mods = 0; mods < 8; ++mods) {
      HotkeyCombo c{
          .ctrl = (mods & 1) != 0, .shift = (mods & 2) != 0, .alt = (mods & 4) != 0, .key = static_cast<u8>(code)};
      u32 number = combination_number(c);
      // Must stop the test on failure, since the number indexes seen on the next line.
      ASSERT_LT(number, kCombinationNumbers) << code << " " << int(mods);
      EXPECT_FALSE(seen[number]) << code << " " << int(mods);
      seen[number] = true;
    }
  }
}

// The key table: names and virtual keys by code, with the ranges written out.
TEST_F(Keys, NamesAndVirtualKeysFollowTheTable) {
  // The position in this list is the key code, so the order of the rows matters: these twenty are
  // codes 0 to 19, followed by the digits from 20, the letters from 30 and the numpad digits from
  // 56.
  std::vector<std::pair<std::string, int>> expected = {
      {"Backspace", 0x08}, {"Tab", 0x09},      {"Enter", 0x0D},    {"Shift", 0x10},  {"Ctrl", 0x11},
      {"Alt", 0x12},       {"Pause", 0x13},    {"CapsLock", 0x14}, {"Escape", 0x1B}, {"Space", 0x20},
      {"PageUp", 0x21},    {"PageDown", 0x22}, {"End", 0x23},      {"Home", 0x24},   {"Left", 0x25},
      {"Up", 0x26},        {"Right", 0x27},    {"Down", 0x28},     {"Insert", 0x2D}, {"Delete", 0x2E}};
  for (int i = 0; i < 10; ++i) expected.push_back({std::string(1, char('0' + i)), 0x30 + i});
  for (int i = 0; i < 26; ++i) expected.push_back({std::string(1, char('A' + i)), 0x41 + i});
  for (int i = 0; i < 10; ++i) expected.push_back({"Numpad" + std::to_string(i), 0x60 + i});
  for (auto row : std::vector<std::pair<std::string, int>>{{"NumpadMultiply", 0x6A},
                                                           {"NumpadAdd", 0x6B},
                                                           {"NumpadSubtract", 0x6D},
                                                           {"NumpadDecimal", 0x6E},
                                                           {"NumpadDivide", 0x6F}})
    expected.push_back(row);
  // Counts from 1, so F1 is 0x70. These rows start at code 71, which makes F9 code 79 with virtual
  // key 0x78, the pair the key-state tests below use.
  for (int i = 1; i <= 12; ++i) expected.push_back({"F" + std::to_string(i), 0x6F + i});
  for (auto row : std::vector<std::pair<std::string, int>>{{"Comma", 0xBC}, {"Minus", 0xBD}, {"Period", 0xBE}})
    expected.push_back(row);

  // Stops the test when the sizes differ, because the loop below indexes expected by every code.
  ASSERT_EQ(expected.size(), std::size_t(kKeyCount));
  for (u8 code = 0; code < kKeyCount; ++code) {
    EXPECT_EQ(str(key_name(code)), expected[code].first) << int(code);
    EXPECT_EQ(int(virtual_key(code)), expected[code].second) << int(code);
  }
}

TEST_F(Keys, AliasesParseAsTheirKeys) {
  // The codes are written as numbers, matching the positions in the table above: 2 is Enter, 8 is
  // Escape, 66 is NumpadMultiply.
  const std::pair<std::string, u8> aliases[] = {
      {"Return", 2},      {"Esc", 8},         {"PgUp", 10},        {"PgDn", 11},      {"Ins", 18},        {"Del", 19},
      {"NumpadStar", 66}, {"NumpadPlus", 67}, {"NumpadMinus", 68}, {"NumpadDot", 69}, {"NumpadSlash", 70}};
  for (const auto& [alias, code] : aliases) {
    ParsedBinding got = parse_binding(StringView(alias.data(), alias.size()));
    ASSERT_EQ(got.kind, BindingKind::Combo) << alias;
    EXPECT_EQ(got.combo, HotkeyCombo{.key = code}) << alias;
  }
  for (int i = 0; i < 10; ++i) {
    std::string alias = "num" + std::to_string(i);
    ParsedBinding got = parse_binding(StringView(alias.data(), alias.size()));
    ASSERT_EQ(got.kind, BindingKind::Combo) << alias;
    // Numpad0 has code 56, after 20 named keys, 10 digits and 26 letters, so num7 must give 63.
    EXPECT_EQ(got.combo.key, 56 + i) << alias;
  }
}

struct DownCase {
  std::vector<int> pressed;  // virtual keys with bit 7 set
  u8 code;
  bool down;
};

// A modifier counts as down through its general virtual key or that of either side: 0x11, 0xA2 and
// 0xA3 all mean Ctrl. The false cases press neighbouring virtual keys, such as 0xA1 for Alt or
// 0x77 for F9, to catch a range that is one too wide.
TEST_F(Keys, KeyDownReadsBitSevenAndModifierSides) {
  const DownCase cases[] = {
      {{0xA3}, key::Ctrl, true},  // right Ctrl only
      {{0xA2}, key::Ctrl, true},
      {{0x11}, key::Ctrl, true},
      {{0xA4}, key::Alt, true},  // left Alt only
      {{0xA5}, key::Alt, true},
      {{0xA0}, key::Shift, true},
      {{0xA1}, key::Shift, true},
      {{0xA4}, key::Ctrl, false},
      {{0xA2}, key::Shift, false},
      {{0xA1}, key::Alt, false},
      {{0x78}, 79, true},  // F9
      {{0x77}, 79, false},
      {{0x6D}, key::NumpadSubtract, true},
      {{0x6C}, key::NumpadSubtract, false},
      {{0xA0, 0xA1, 0xA2, 0xA3}, key::A, false},
      {{}, key::Shift, false},
  };
  for (const DownCase& c : cases) {
    // The braces zero all the states, so only the keys listed in the case are down.
    KeySnapshot snapshot{};
    for (int vk : c.pressed) snapshot.state[vk] = 0x80;
    EXPECT_EQ(is_key_down(snapshot, c.code), c.down) << int(c.code);
  }
}

TEST_F(Keys, OnlyBitSevenMeansDown) {
  KeySnapshot snapshot{};
  snapshot.state[0x78] = 0x7F;  // every other bit
  snapshot.state[0xA3] = 0x01;  // "toggled" is not "down"
  EXPECT_FALSE(is_key_down(snapshot, 79));
  EXPECT_FALSE(is_key_down(snapshot, key::Ctrl));
  // Bit 0 is set along with bit 7 here, so a test for exactly 0x80 would fail.
  snapshot.state[0x78] = 0x81;
  EXPECT_TRUE(is_key_down(snapshot, 79));
}

// The set of down keys, taken in one walk, agrees with asking key by key, on
// snapshots with a few keys down, bits other than the down bit, and none.
TEST_F(Keys, KeysDownAgreesWithIsKeyDownForEveryCode) {
  std::uint32_t seed = 12345;
  // The fixed seed makes each run draw the same snapshots, so a failing round can be repeated. The
  // upper 16 bits are returned because the low bits of such a generator repeat after short
  // periods.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int round = 0; round < 500; ++round) {
    KeySnapshot snapshot{};
    // Gives 0 to 5 draws per round, so every sixth round tests an empty snapshot. Two draws may
    // hit the same virtual key, in which case the later value stays.
    int keys = round % 6;
    // An odd draw presses the key with 0x80; an even one stores 0x7F, every bit except the one
    // that means down.
    for (int k = 0; k < keys; ++k) snapshot.state[next() % 256] = static_cast<std::uint8_t>(next() % 2 ? 0x80 : 0x7F);
    KeyCodes down = keys_down(snapshot);
    for (std::uint8_t code = 0; code < kKeyCount; ++code) {
      ASSERT_EQ(down.has(code), is_key_down(snapshot, code)) << "round " << round << ", code " << int(code);
    }
  }
}

TEST_F(KeysDeath, CodeOutOfRangeIsFatal) {
  // EXPECT_EXIT runs the call in a child process, so the exit doesn't end the test program.
  // kKeyCount is 86, one past the last code, 85, and so the smallest value that must be refused.
  EXPECT_EXIT(virtual_key(kKeyCount), testing::ExitedWithCode(77), "key code 86 out of range");
  EXPECT_EXIT(format_binding(HotkeyCombo{.ctrl = true, .key = 200}), testing::ExitedWithCode(77),
              "key code 200 out of range");
}

}  // namespace
