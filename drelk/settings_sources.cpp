/*
 * Builds the merged configuration source by source: the host's text, then the framework file, and
 * in a separate later call the mod's own file. Each text is moved into the configuration and its
 * parse errors are added to the messages before the next source is read, so the messages keep the
 * order of the sources. The framework settings are worked out before the mod's file is opened.
 */
#include "drelk/settings_sources.h"

#include "drelk-rt/base/link.h"
#include "drelk-rt/base/utf8.h"
#include "drelk-rt/files.h"
#include "drelk/saved_settings.h"

namespace drelk {
namespace {

constexpr usize kFrameworkFileLimit = 0x10000;

}  // namespace

FrameworkSources read_framework_sources(const char* host_field) {
  FrameworkSources sources;
  // The bound is tested before the byte, so a field without a NUL is never read past its end.
  usize size = 0;
  while (size < kConfigTextSize && host_field[size] != '\0') ++size;
  sources.embedded_size = size;
  // A copy, so that the text checked is the text the settings are parts of.
  String host_text = String::from({host_field, size});
  if (!utf8_valid(host_text)) host_text.clear();
  Configuration& configuration = sources.configuration;
  ParsedConfig host_config = configuration.add_text(move(host_text), MessageSource::EmbeddedConfig);
  add_config_error_messages(sources.messages, MessageSource::EmbeddedConfig, host_config);

  Optional<String> file = read_file_limited(game_path(kFrameworkFileName), kFrameworkFileLimit);
  sources.framework_file_found = file.has_value();
  if (file) {
    ParsedConfig parsed = configuration.add_text(move(*file), MessageSource::FrameworkFile);
    add_config_error_messages(sources.messages, MessageSource::FrameworkFile, parsed);
  }
  sources.settings = read_framework_settings(configuration, sources.messages);
  check_sections(configuration, sources.messages);
  return sources;
}

usize read_settings_file(StringView mod_id, Configuration& configuration, StartupMessages& messages) {
  Optional<String> file = read_mod_file(mod_id, kSettingsFileName);
  if (!file) return 0;
  return read_saved_settings(move(*file), configuration, messages);
}

}  // namespace drelk
