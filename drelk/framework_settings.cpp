#include "drelk/framework_settings.h"

#include "drelk-rt/base/name_index.h"
#include "drelk/settings.h"

namespace drelk {
namespace {

// A key of `[drelk]`: a flag, or a number of at most `limit`; a key with
// neither field is accepted and sets nothing.
struct FrameworkKey {
  StringView name;
  bool FrameworkSettings::*flag = nullptr;
  u64 FrameworkSettings::*number = nullptr;
  u64 limit = 0;
};

constexpr FrameworkKey flag(StringView name, bool FrameworkSettings::*field) { return {name, field, nullptr, 0}; }
constexpr FrameworkKey number(StringView name, u64 FrameworkSettings::*field, u64 limit) {
  return {name, nullptr, field, limit};
}

constexpr FrameworkKey kFrameworkKeys[] = {
    flag("enabled", &FrameworkSettings::enabled),
    flag("log_file", &FrameworkSettings::log_file),
    flag("update", &FrameworkSettings::update),
    flag("profile_actions", &FrameworkSettings::profile_actions),
    number("profile_ms", &FrameworkSettings::profile_ms, ~u64(0)),
    number("model_wait_ms", &FrameworkSettings::model_wait_ms, kModelWaitLimitMs),
    {"runtime"},  // accepted; sets nothing
};

const FrameworkKey* find_framework_key(StringView name) {
  for (const FrameworkKey& key : kFrameworkKeys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// Sets the key's field from `text`; false when `text` is no value of the key.
bool read_value(const FrameworkKey& key, StringView text, FrameworkSettings& settings) {
  if (key.flag != nullptr) {
    Optional<bool> flag = parse_bool(text);
    if (!flag) return false;
    settings.*key.flag = *flag;
  } else if (key.number != nullptr) {
    Optional<u64> number = parse_u64(text);
    if (!number || *number > key.limit) return false;
    settings.*key.number = *number;
  }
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

}  // namespace

FrameworkSettings read_framework_settings(const Vec<ConfigEntry>& entries, usize host_entries,
                                          StartupMessages& messages) {
  FrameworkSettings settings;
  for (const SectionPair& pair : section_pairs(entries, kFrameworkSection)) {
    StringView name = pair.entry.key;
    const FrameworkKey* key = find_framework_key(name);
    if (key == nullptr) {
      messages.add(entry_source(pair.first, host_entries), "unknown setting `drelk.{}`", name);
    } else if (!read_value(*key, pair.entry.value, settings)) {
      messages.add(entry_source(pair.last, host_entries), "bad value for `drelk.{}`: {}", name, pair.entry.value);
    }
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
