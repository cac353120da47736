#pragma once
// The messages start-up has about the settings and the registration, and the
// budget of messages each of their sources may show.
#include "drelk-rt/config.h"

namespace drelk {

// The three settings sources by the names their messages give them.
inline constexpr StringView kEmbeddedConfigSource = "embedded config";
inline constexpr StringView kFrameworkFileName = "drelk.toml";
inline constexpr StringView kSettingsFileName = "settings.toml";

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
  // Once a source has left one out, the rest are only counted, here.
  bool admit(MessageSource source) {
    usize index = static_cast<usize>(source);
    if (left_out_[index] == 0) return admit_before_leaving_out(source);
    ++left_out_[index];
    return false;
  }
  bool admit_before_leaving_out(MessageSource source);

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

// The parse errors of one source as its messages, "{source} line {}: {}", the
// errors the parser left out counted too.
void add_config_error_messages(StartupMessages& messages, MessageSource source, const ParsedConfig& parsed);

}  // namespace drelk
