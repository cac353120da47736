#pragma once
// The settings reader: the framework settings of `[drelk]`, the check of the
// sections the host text and "drelk.toml" may hold, and the saved settings of
// "settings.toml". Problems are messages; the defaults stay.
#include "../drelk-rt/base/optional.h"
#include "../drelk-rt/config.h"

namespace drelk {

inline constexpr StringView kEmbeddedConfigSource = "embedded config";
inline constexpr StringView kFrameworkFileName = "drelk.toml";
inline constexpr StringView kSettingsFileName = "settings.toml";

inline constexpr u64 kModelWaitLimitMs = 60000;

struct FrameworkSettings {
  u64 model_wait_ms = 5000;
  u64 profile_ms = 0;  // 0: no profiler report
  u8 enabled = 1;
  u8 log_file = 1;
  u8 update = 1;  // kept with the settings; nothing acts on it
  u8 profile_actions = 0;
};

// One sub-key of a section and the value that counts for it. Both views point
// into the entries they were taken from.
struct SectionEntry {
  StringView key;
  StringView value;
};

// The entries whose full key is `section`, a dot and a sub-key: one pair per
// sub-key (compared byte for byte), in the place of its first occurrence, with
// the value of its last one.
Vec<SectionEntry> section_entries(const Vec<ConfigEntry>& entries, StringView section);

struct FrameworkSettingsRead {
  FrameworkSettings settings;
  Vec<String> messages;
};

// Reads `[drelk]` from the entries of the host text and "drelk.toml".
FrameworkSettingsRead read_framework_settings(const Vec<ConfigEntry>& entries);

// One message per section (the text before a key's first dot) other than
// drelk, keys and mod, in order of first appearance.
Vec<String> check_sections(const Vec<ConfigEntry>& entries);

struct SavedSettings {
  Vec<ConfigEntry> entries;  // full keys in ASCII lower case
  Vec<String> messages;      // the ignored sections
};

// Keeps the sections `keys`, `mod` and `mod.`... of parsed "settings.toml"
// (a section here is the text before a key's last dot) and names every other
// section as ignored.
SavedSettings read_saved_settings(const ParsedConfig& settings_file);

// "1", "on", "yes", "true" and "0", "off", "no", "false", in any ASCII case
// and with white space around; none for anything else.
Optional<bool> parse_bool(StringView text);

// A decimal or "0x" hexadecimal number with `_` anywhere and one optional
// leading "+", white space around; none when it is anything else or too big.
Optional<u64> parse_u64(StringView text);

// A parse error as a start-up message: "{source} line {}: {}", for example
// with kEmbeddedConfigSource or a file name.
String config_error_message(StringView source, const ConfigError& error);

// config_error_message for every error of `parsed`, appended in order.
void add_config_error_messages(Vec<String>& messages, StringView source, const ParsedConfig& parsed);

}  // namespace drelk
