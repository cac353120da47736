#include "drelk/framework_settings.h"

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

}  // namespace

FrameworkSettings read_framework_settings(const Configuration& configuration, StartupMessages& messages) {
  FrameworkSettings settings;
  SectionSet framework = configuration.sections_in(kFrameworkSection);
  for (usize i = configuration.next_in(0, framework); i < configuration.size();
       i = configuration.next_in(i + 1, framework)) {
    Setting setting = configuration[i];
    const FrameworkKey* key = setting.section == kFrameworkSection ? find_framework_key(setting.key) : nullptr;
    if (key == nullptr) {
      messages.add(setting.first_source, "unknown setting `{}.{}`", setting.section, setting.key);
    } else if (!read_value(*key, setting.value, settings)) {
      messages.add(setting.last_source, "bad value for `drelk.{}`: {}", setting.key, setting.value);
    }
  }
  return settings;
}

void check_sections(const Configuration& configuration, StartupMessages& messages) {
  // A section here is the text before a key's first dot: one of the
  // configuration's sections without a dot.
  for (usize i = 0; i < configuration.section_count(); ++i) {
    SettingsSection section = configuration.section(i);
    StringView name = section.name;
    if (name.find('.') != StringView::npos || name == kFrameworkSection || name == kKeysSection ||
        name == kModSection) {
      continue;
    }
    messages.add(section.source, "unknown section `[{}]` (known: [drelk], [keys], [mod])", name);
  }
}

}  // namespace drelk
