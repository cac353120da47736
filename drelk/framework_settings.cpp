#include "drelk/framework_settings.h"

#include "drelk-rt/base/name_index.h"
#include "drelk/settings.h"

namespace drelk {
namespace {

bool read_flag(StringView text, bool& field) {
  Optional<bool> flag = parse_bool(text);
  if (!flag) return false;
  field = *flag;
  return true;
}

bool read_number(StringView text, u64 limit, u64& field) {
  Optional<u64> number = parse_u64(text);
  if (!number || *number > limit) return false;
  field = *number;
  return true;
}

MessageSource entry_source(usize entry, usize host_entries) {
  return entry < host_entries ? MessageSource::EmbeddedConfig : MessageSource::FrameworkFile;
}

// The text before a key's first dot; a key without a dot has no section name.
StringView header_section(StringView key) {
  usize dot = key.find('.');
  return dot == StringView::npos ? StringView() : key.substr(0, dot);
}

void apply_framework_setting(const SectionPair& place, usize host_entries, FrameworkSettings& settings,
                             StartupMessages& messages) {
  const SectionEntry& pair = place.entry;
  StringView key = pair.key;
  bool good = true;
  if (key == "enabled") {
    good = read_flag(pair.value, settings.enabled);
  } else if (key == "log_file") {
    good = read_flag(pair.value, settings.log_file);
  } else if (key == "update") {
    good = read_flag(pair.value, settings.update);
  } else if (key == "profile_actions") {
    good = read_flag(pair.value, settings.profile_actions);
  } else if (key == "profile_ms") {
    good = read_number(pair.value, ~u64(0), settings.profile_ms);
  } else if (key == "model_wait_ms") {
    good = read_number(pair.value, kModelWaitLimitMs, settings.model_wait_ms);
  } else if (key != "runtime") {  // `runtime` is accepted and sets nothing
    messages.add(entry_source(place.first, host_entries), "unknown setting `drelk.{}`", key);
    return;
  }
  if (!good) messages.add(entry_source(place.last, host_entries), "bad value for `drelk.{}`: {}", key, pair.value);
}

}  // namespace

FrameworkSettings read_framework_settings(const Vec<ConfigEntry>& entries, usize host_entries,
                                          StartupMessages& messages) {
  FrameworkSettings settings;
  for (const SectionPair& pair : section_pairs(entries, kFrameworkSection)) {
    apply_framework_setting(pair, host_entries, settings, messages);
  }
  return settings;
}

void check_sections(const Vec<ConfigEntry>& entries, usize host_entries, StartupMessages& messages) {
  Vec<StringView> sections;
  sections.reserve(entries.size());
  for (const ConfigEntry& entry : entries) sections.push(header_section(entry.key));
  Vec<usize> first = first_occurrences(sections);
  for (usize i = 0; i < sections.size(); ++i) {
    StringView section = sections[i];
    if (first[i] != i || section == kFrameworkSection || section == kKeysSection || section == kModSection) continue;
    messages.add(entry_source(i, host_entries), "unknown section `[{}]` (known: [drelk], [keys], [mod])", section);
  }
}

}  // namespace drelk
