#pragma once
// The settings text: a small subset of TOML with comments, section headers and
// single-line `key = value` pairs. Parsing never fails as a whole; a bad line
// becomes an error tied to its line number and the other lines still count.
#include "base/string.h"

namespace drelk {

struct ConfigEntry {
  String key;    // the full dotted key, section prefix applied
  String value;  // the unquoted text of the value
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
// than the values.
ParsedConfig parse_config(StringView text);

// The rule for keys and section names: ASCII letters, digits, `_`, `-` and
// `.`, not empty, no `.` at either end and no two in a row.
bool is_valid_key(StringView name);

// The error as shown to people: "line {}: {}".
String config_error_text(const ConfigError& error);

// Whether the code point has the Unicode White_Space property.
bool is_white_space(u32 code_point);

// `text` without white space at either end. Bytes that are not valid UTF-8 are
// never trimmed.
StringView trim_white_space(StringView text);

}  // namespace drelk
