#pragma once
// Start-up's reading of the three settings sources: the host's text and
// "drelk.toml" (the framework sources), then the mod's "settings.toml".
#include "drelk/framework_settings.h"

namespace drelk {

// The host's text and "drelk.toml", read the way start-up reads them: the
// start of the merged configuration, the framework settings it gives, and
// the messages about them.
struct FrameworkSources {
  Configuration configuration;  // with the texts it was read from
  StartupMessages messages;
  FrameworkSettings settings;
  usize embedded_size = 0;  // bytes taken from the host's field, UTF-8 or not
  bool framework_file_found = false;
};

// `host_field` is the LinkTable's field of kConfigTextSize bytes: its text
// runs up to the first NUL (all of the bytes when there is none) and counts
// as empty unless it is UTF-8.
FrameworkSources read_framework_sources(const char* host_field);

// The mod's "settings.toml": its saved settings (read_saved_settings) after
// those of `configuration`, its messages into `messages`; nothing without the
// file. Gives the number of saved settings.
usize read_settings_file(StringView mod_id, Configuration& configuration, StartupMessages& messages);

}  // namespace drelk
