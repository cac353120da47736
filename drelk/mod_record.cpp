#include "drelk/mod_record.h"

#include "drelk/settings.h"

namespace drelk {
namespace {

// The place of the setting of `key` in the mod's own section, when there is one.
Optional<usize> own_setting(ModRecord& record, const Configuration& configuration, StringView key) {
  if (record.settings_section.empty()) record.settings_section = format("{}.{}", kModSection, record.identifier);
  return configuration.find(record.settings_section, key);
}

// A settings message of the mod's in the budget of `source`.
template <class... Args>
void report(ModRecord& record, MessageSource source, StringView template_text, const Args&... args) {
  if (record.settings_messages != nullptr) record.settings_messages->add(source, template_text, args...);
}

// The source of the entry's first line, or of its last; a place the
// configuration does not have goes with registration.
MessageSource source_of(const Configuration& configuration, const SectionEntry& entry, bool last) {
  if (entry.place >= configuration.size()) return MessageSource::Registration;
  return last ? configuration.last_source(entry.place) : configuration.first_source(entry.place);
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

// As the framework tells its own keys: an unknown one by its first line, a
// bad value by the line whose value counts; a key not found goes with
// registration.
void ModBuilder::report_unknown_setting(const SectionEntry& entry) {
  report(record_, source_of(configuration, entry, false), "unknown setting `{}.{}.{}`", kModSection, record_.identifier,
         entry.key);
}

void ModBuilder::report_bad_value(const SectionEntry& entry) {
  report(record_, source_of(configuration, entry, true), "bad value for `{}.{}.{}`: {}", kModSection,
         record_.identifier, entry.key, entry.value);
}

void ModBuilder::report_unknown_setting(StringView key) {
  Optional<usize> place = own_setting(record_, configuration, key);
  report_unknown_setting({key, {}, place.value_or(configuration.size())});
}

void ModBuilder::report_bad_value(StringView key, StringView value) {
  Optional<usize> place = own_setting(record_, configuration, key);
  report_bad_value({key, value, place.value_or(configuration.size())});
}

}  // namespace drelk
