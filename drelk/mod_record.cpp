#include "drelk/mod_record.h"

#include "drelk/settings.h"

namespace drelk {
namespace {

// The pair of `key` in the mod's own section, when an entry has the key.
Optional<SectionPair> own_pair(const ModRecord& record, const Vec<ConfigEntry>& configuration, StringView key) {
  for (const SectionPair& pair : section_pairs(configuration, format("{}.{}", kModSection, record.identifier))) {
    if (pair.entry.key == key) return pair;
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
  Optional<SectionPair> pair = own_pair(record_, configuration, key);
  record_.settings_reports.push({pair ? Optional<usize>(pair->first) : none,
                                 format("unknown setting `{}.{}.{}`", kModSection, record_.identifier, key)});
}

void ModBuilder::report_bad_value(StringView key, StringView value) {
  Optional<SectionPair> pair = own_pair(record_, configuration, key);
  record_.settings_reports.push({pair ? Optional<usize>(pair->last) : none,
                                 format("bad value for `{}.{}.{}`: {}", kModSection, record_.identifier, key, value)});
}

}  // namespace drelk
