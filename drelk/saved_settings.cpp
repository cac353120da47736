/*
 * Adds the settings file's text to a configuration that may already hold others, and reports what
 * it could not use. The sizes taken beforehand separate this text's sections and settings from the
 * earlier ones.
 */
#include "drelk/saved_settings.h"

#include "drelk/settings.h"

namespace drelk {
namespace {

bool is_read_in_settings_file(StringView section) {
  // The dot matters: "mod.audio" is read, "model" is not.
  return section == kKeysSection || section == kModSection || section.starts_with("mod.");
}

}  // namespace

usize read_saved_settings(String text, Configuration& configuration, StartupMessages& messages) {
  usize settings_before = configuration.size();
  usize sections_before = configuration.section_count();
  ParsedConfig parsed = configuration.add_text(move(text), MessageSource::SettingsFile, is_read_in_settings_file);
  add_config_error_messages(messages, MessageSource::SettingsFile, parsed);
  // Starts at the first section this text added, so earlier sections are not reported as ignored.
  for (usize i = sections_before; i < configuration.section_count(); ++i) {
    SettingsSection section = configuration.section(i);
    if (section.ignored) {
      messages.add(MessageSource::SettingsFile, "{}: section `[{}]` ignored (only [mod...] and [keys] are read there)",
                   kSettingsFileName, section.name);
    }
  }
  configuration.finish_apart();
  return configuration.size() - settings_before;
}

}  // namespace drelk
