#include "drelk/mod_record.h"

#include "drelk/settings.h"

namespace drelk {
namespace {

// The sub-key of `setting` in `section`, which holds it: its key, or the rest
// of its section, a dot and its key, made in `room`.
StringView sub_key(const Setting& setting, StringView section, String& room) {
  if (setting.section.size() == section.size()) return setting.key;
  room.clear();
  room.append(setting.section.substr(section.size() + 1));
  room.push('.');
  room.append(setting.key);
  return room.view();
}

// Indexes the settings of the mod's own section; each sub-key is there once,
// as every full key is once in the configuration.
void make_own_settings(OwnSettings& own, StringView identifier, const Configuration& configuration) {
  own.made = true;
  own.section = format("{}.{}", kModSection, identifier);
  for (usize place = 0; place < configuration.size(); ++place) {
    if (!configuration.in_section(place, own.section.view())) continue;
    StringView key = sub_key(configuration[place], own.section.view(), own.sub_key);
    own.index.find_or_add(own.index.hash(0, key), [](u32) { return false; });
    own.places.push(static_cast<u32>(place));
  }
}

// The setting of `key` in the mod's own section, when there is one.
Optional<Setting> own_setting(ModRecord& record, const Configuration& configuration, StringView key) {
  OwnSettings& own = record.own_settings;
  if (!own.made) make_own_settings(own, record.identifier.view(), configuration);
  u32 found = own.index.find(own.index.hash(0, key), [&](u32 at) {
    return sub_key(configuration[own.places[at]], own.section.view(), own.sub_key) == key;
  });
  if (found == ~u32(0)) return none;
  return configuration[own.places[found]];
}

// The source whose budget a report counts in: that of the setting's line
// (`last`: the line whose value counts), or the registration's.
MessageSource report_source(const Optional<Setting>& setting, bool last) {
  if (!setting) return MessageSource::Registration;
  return last ? setting->last_source : setting->first_source;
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
// bad value by the entry whose value counts. A message past the source's
// budget is only counted, never made.
void ModBuilder::report_unknown_setting(StringView key) {
  if (record_.messages == nullptr) return;
  MessageSource source = report_source(own_setting(record_, configuration, key), false);
  record_.messages->add(source, "unknown setting `{}.{}.{}`", kModSection, record_.identifier, key);
}

void ModBuilder::report_bad_value(StringView key, StringView value) {
  if (record_.messages == nullptr) return;
  MessageSource source = report_source(own_setting(record_, configuration, key), true);
  record_.messages->add(source, "bad value for `{}.{}.{}`: {}", kModSection, record_.identifier, key, value);
}

}  // namespace drelk
