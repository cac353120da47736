#pragma once
// The settings text: a small subset of TOML with comments, section headers and
// single-line `key = value` pairs. Parsing never fails as a whole; a bad line
// becomes an error tied to its line number and the other lines still count.
#include "drelk-rt/base/string.h"

namespace drelk {

struct ConfigEntry {
  String key;    // the full dotted key, section prefix applied
  String value;  // the unquoted text of the value
};

// A pair as the parser finds it: its full key is `section`, a dot and `key`,
// or `key` alone when `section` is empty. All three are parts of the text
// parsed, but for a value the parser had to decode (escapes, bytes that are
// not UTF-8): that one is the parser's own, valid only in the call that is
// handed the pair.
struct ConfigPair {
  StringView section;
  StringView key;
  StringView value;
  StringView written;     // the value as the text has it, quotes included
  bool dotted = false;    // whether `key` has a dot
  bool capitals = false;  // whether `section` or `key` holds an ASCII capital

  // The full key in `out`, which is emptied first.
  void write_full_key(String& out) const;
};

struct ConfigError {
  StringView message;  // one of the parser's fixed texts (static storage)
  usize line = 0;      // counted from 1, blank and comment lines included
};

// Rejected lines beyond this many are only counted, so that a text of bad
// lines costs no memory per line.
inline constexpr usize kKeptConfigErrors = 20;

struct ParsedConfig {
  Vec<ConfigEntry> entries;   // in the order of the lines, duplicates included
  Vec<ConfigError> errors;    // the first kKeptConfigErrors rejected lines, in order
  usize errors_left_out = 0;  // the rejected lines after those
};

// Every line feed ends a line (a CR right before it goes with it). `text` is
// read as UTF-8 in which each invalid sequence stands for one U+FFFD: any
// bytes give exactly what their lossy decoding would, without decoding more
// than the values. The entries own their keys and values.
ParsedConfig parse_config(StringView text);

// The same, each pair handed to `take_pair` in the order of the lines instead
// of being kept: the result has no entries, only the errors.
using ConfigPairFn = void (*)(void* context, ConfigPair& pair);
ParsedConfig parse_config(StringView text, ConfigPairFn take_pair, void* context);
template <class Take>
ParsedConfig parse_config_pairs(StringView text, Take& take) {
  return parse_config(
      text, [](void* context, ConfigPair& pair) { (*static_cast<Take*>(context))(pair); }, &take);
}

// The rule for keys and section names: ASCII letters, digits, `_`, `-` and
// `.`, not empty, no `.` at either end and no two in a row.
bool is_valid_key(StringView name);
// Whether `c` is one of those characters but the dot.
DRELK_INLINE constexpr bool is_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The error as shown to people: "line {}: {}".
String config_error_text(const ConfigError& error);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(u32 code_point);

// `text` without white space at either end, when an end is not plain ASCII
// (or is an ASCII space).
StringView trim_white_space_at_ends(StringView text);

// `text` without white space at either end. Bytes that are not valid UTF-8 are
// never trimmed. Most texts begin and end in a plain ASCII character, which is
// decided here, inline, as the settings parser does it for every line.
DRELK_INLINE StringView trim_white_space(StringView text) {
  auto plain = [](u8 byte) { return byte > 0x20 && byte < 0x80; };
  if (!text.empty() && plain(text.byte(0)) && plain(text.byte(text.size() - 1))) return text;
  return trim_white_space_at_ends(text);
}

}  // namespace drelk
