#include "drelk/mod_record.h"

#include "drelk/settings.h"

namespace drelk {
namespace {

// Whether the full key of `setting` is `section`, a dot and `key`.
bool has_key(const Setting& setting, StringView section, StringView key) {
  usize size = setting.section.size();
  if (size < section.size() || !setting.section.starts_with(section)) return false;
  if (size == section.size()) return setting.key == key;
  // The part of the sub-key in the setting's section: past `section` and its dot.
  StringView start = setting.section.substr(section.size() + 1);
  return setting.section[section.size()] == '.' && key.size() == start.size() + 1 + setting.key.size() &&
         key.starts_with(start) && key[start.size()] == '.' && key.substr(start.size() + 1) == setting.key;
}

// The setting of `key` in the mod's own section, when there is one.
Optional<Setting> own_setting(const ModRecord& record, const Configuration& configuration, StringView key) {
  String section = format("{}.{}", kModSection, record.identifier);
  for (usize i = 0; i < configuration.size(); ++i) {
    Setting setting = configuration[i];
    if (has_key(setting, section, key)) return setting;
  }
  return none;
}

}  // namespace

void ModBuilder::set_author(StringView text) { record_.author = String::from(text); }
void ModBuilder::set_description(StringView text) { record_.description = String::from(text); }
void ModBuilder::set_extra(StringView text) { record_.extra = String::from(text); }

void ModBuilder::register_action(StringView name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback) {
  record_.registry.register_action(name, move(default_hotkey), move(callback));
}

void ModBuilder::register_action(String name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback) {
  record_.registry.register_action(move(name), move(default_hotkey), move(callback));
}

void ModBuilder::register_menu(MenuObject object, Optional<HotkeyCombo> default_hotkey) {
  record_.registry.register_menu(move(object), move(default_hotkey));
}

void ModBuilder::add_unload_hook(UnloadHook hook) { record_.unload_hooks.push(move(hook)); }

void ModBuilder::add_start_timer(TimerCallback timer) { record_.start_timers.push(move(timer)); }

void ModBuilder::add_export(Export command) { record_.exports.push(move(command)); }

// As the framework tells its own keys: an unknown one by its first entry, a
// bad value by the entry whose value counts.
void ModBuilder::report_unknown_setting(StringView key) {
  Optional<Setting> setting = own_setting(record_, configuration, key);
  record_.settings_reports.push({setting ? setting->first_source : MessageSource::Registration,
                                 format("unknown setting `{}.{}.{}`", kModSection, record_.identifier, key)});
}

void ModBuilder::report_bad_value(StringView key, StringView value) {
  Optional<Setting> setting = own_setting(record_, configuration, key);
  record_.settings_reports.push({setting ? setting->last_source : MessageSource::Registration,
                                 format("bad value for `{}.{}.{}`: {}", kModSection, record_.identifier, key, value)});
}

}  // namespace drelk
