#pragma once
// Start-up's reading of the three settings sources: the host's text and
// "drelk.toml" (the framework sources), then the mod's "settings.toml".
#include "drelk/framework_settings.h"

namespace drelk {

// The host's text and "drelk.toml", read the way start-up reads them: the
// start of the merged configuration, the framework settings it gives, and
// the messages about them.
struct FrameworkSources {
  String host_text;       // the host's text as read, which entries of `merged` borrow from
  String framework_text;  // the same for "drelk.toml"
  Vec<ConfigEntry> merged;
  usize host_entries = 0;  // the first entries of `merged`, from the host's text
  StartupMessages messages;
  FrameworkSettings settings;
  usize embedded_size = 0;  // bytes taken from the host's field, UTF-8 or not
  bool framework_file_found = false;
};

// `host_field` is the LinkTable's field of kConfigTextSize bytes: its text
// runs up to the first NUL (all of the bytes when there is none) and counts
// as empty unless it is UTF-8.
FrameworkSources read_framework_sources(const char* host_field);

// The mod's "settings.toml": its saved settings (read_saved_settings), its
// messages into `messages`; nothing without the file.
Vec<ConfigEntry> read_settings_file(StringView mod_id, StartupMessages& messages);

}  // namespace drelk
