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
  usize size = 0;
  while (size < kConfigTextSize && host_field[size] != '\0') ++size;
  sources.embedded_size = size;
  // A copy, so that the text checked is the text the entries borrow from.
  sources.host_text = String::from({host_field, size});
  if (!utf8_valid(sources.host_text)) sources.host_text.clear();
  Vec<ConfigEntry>& merged = sources.merged;
  auto keep = [&merged](ConfigPair& pair) { merged.push(move(pair).borrowed_entry()); };
  ParsedConfig host_config = parse_config_pairs(sources.host_text, keep);
  add_config_error_messages(sources.messages, MessageSource::EmbeddedConfig, host_config);
  usize host_entries = merged.size();
  sources.host_entries = host_entries;

  Optional<String> file = read_file_limited(game_path(kFrameworkFileName), kFrameworkFileLimit);
  sources.framework_file_found = file.has_value();
  if (file) {
    sources.framework_text = move(*file);
    ParsedConfig parsed = parse_config_pairs(sources.framework_text, keep);
    add_config_error_messages(sources.messages, MessageSource::FrameworkFile, parsed);
  }
  sources.settings = read_framework_settings(sources.merged, host_entries, sources.messages);
  check_sections(sources.merged, host_entries, sources.messages);
  return sources;
}

Vec<ConfigEntry> read_settings_file(StringView mod_id, StartupMessages& messages) {
  Optional<String> file = read_mod_file(mod_id, kSettingsFileName);
  if (!file) return {};
  return read_saved_settings(*file, messages);
}

}  // namespace drelk
