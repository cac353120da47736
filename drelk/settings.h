#pragma once
// The settings reader: the framework settings of `[drelk]`, the check of the
// sections the host text and "drelk.toml" may hold, and the saved settings of
// "settings.toml". Problems are messages; the defaults stay.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/config.h"

namespace drelk {

inline constexpr StringView kEmbeddedConfigSource = "embedded config";
inline constexpr StringView kFrameworkFileName = "drelk.toml";
inline constexpr StringView kSettingsFileName = "settings.toml";

inline constexpr u64 kModelWaitLimitMs = 60000;

// Where a start-up message comes from: one of the three sources, or the
// mod's registration with the binding of its hotkeys.
enum class MessageSource : u8 { EmbeddedConfig, FrameworkFile, SettingsFile, Registration };
inline constexpr usize kMessageSources = 4;

// A source's parse errors come first among its messages, so the errors the
// parser keeps are all that a source can show.
inline constexpr usize kMessagesPerSource = kKeptConfigErrors;

// The start-up messages in their order. Each source keeps its first
// `per_source` messages; the rest are only counted (and never formatted), and
// one line in the place of the first of them says how many there were.
class StartupMessages {
 public:
  explicit StartupMessages(usize per_source = kMessagesPerSource) : per_source_(per_source) {}

  template <class... Args>
  void add(MessageSource source, StringView template_text, const Args&... args) {
    if (admit(source)) items_.push({source, false, format(template_text, args...)});
  }
  void add(MessageSource source, String message) {
    if (admit(source)) items_.push({source, false, move(message)});
  }
  // `count` further messages of `source` that are left out unseen.
  void leave_out(MessageSource source, usize count);
  // The kept messages and the left-out lines, in their order.
  Vec<String> take_lines();

 private:
  // Whether the next message of `source` is kept; counts it when it is not.
  bool admit(MessageSource source);

  struct Item {
    MessageSource source;
    bool left_out;  // the place of the line that counts the messages left out
    String text;
  };
  Vec<Item> items_;
  usize kept_[kMessageSources] = {};
  usize left_out_[kMessageSources] = {};
  usize per_source_;
};

struct FrameworkSettings {
  u64 model_wait_ms = 5000;
  u64 profile_ms = 0;  // 0: no profiler report
  bool enabled = true;
  bool log_file = true;
  bool update = true;            // kept with the settings; nothing acts on it
  bool profile_actions = false;  // time every action, command call and timer step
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
// The same, with the messages told to the source of the entry they are about:
// the first `host_entries` entries come from the host text, the rest from
// "drelk.toml".
FrameworkSettings read_framework_settings(const Vec<ConfigEntry>& entries, usize host_entries,
                                          StartupMessages& messages);

// One message per section (the text before a key's first dot) other than
// drelk, keys and mod, in order of first appearance.
Vec<String> check_sections(const Vec<ConfigEntry>& entries);
void check_sections(const Vec<ConfigEntry>& entries, usize host_entries, StartupMessages& messages);

struct SavedSettings {
  Vec<ConfigEntry> entries;  // full keys in ASCII lower case
  Vec<String> messages;      // the ignored sections
};

// Keeps the sections `keys`, `mod` and `mod.`... of parsed "settings.toml"
// (a section here is the text before a key's last dot) and names every other
// section as ignored.
SavedSettings read_saved_settings(const ParsedConfig& settings_file);
// The same, with the messages told to MessageSource::SettingsFile.
Vec<ConfigEntry> read_saved_settings(const ParsedConfig& settings_file, StartupMessages& messages);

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
// The same for one source, the errors the parser left out counted too.
void add_config_error_messages(StartupMessages& messages, MessageSource source, const ParsedConfig& parsed);

// The host's text and "drelk.toml", read the way start-up reads them: the
// start of the merged configuration, the framework settings it gives, and
// the messages about them.
struct FrameworkSources {
  String host_text;       // the host's text as read, which entries of `merged` borrow from
  String framework_text;  // the same for "drelk.toml"
  Vec<ConfigEntry> merged;
  StartupMessages messages;
  FrameworkSettings settings;
  usize embedded_size = 0;  // bytes taken from the host's field, UTF-8 or not
  bool framework_file_found = false;
};

// `host_field` is the LinkTable's field of kConfigTextSize bytes: its text
// runs up to the first NUL (all of the bytes when there is none) and counts
// as empty unless it is UTF-8.
FrameworkSources read_framework_sources(const char* host_field);

// The mod's "settings.toml": its saved settings, its messages into `messages`.
Vec<ConfigEntry> read_settings_file(StringView mod_id, StartupMessages& messages);

}  // namespace drelk
