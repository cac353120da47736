#pragma once
// How a mod meets the framework: the mod supplies its definition, and start-up
// hands its registration function a ModBuilder to fill.
#include "drelk/registry.h"

namespace drelk {

using UnloadHook = Function<ErrorOr<void>(TickContext&)>;

class ModBuilder {
 public:
  ModBuilder(StringView identifier, StringView version, const Vec<ConfigEntry>& configuration)
      : identifier(String::from(identifier)), version(String::from(version)), configuration(configuration) {}

  void set_author(StringView text) { author = String::from(text); }
  void set_description(StringView text) { description = String::from(text); }
  void set_extra(StringView text) { extra = String::from(text); }

  void register_action(StringView name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback) {
    registry.register_action(name, default_hotkey, move(callback));
  }
  // A name made for the action (by `format`, say) is kept as it is, not copied.
  void register_action(String name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback) {
    registry.register_action(move(name), default_hotkey, move(callback));
  }
  void register_menu(MenuObject object, Optional<HotkeyCombo> default_hotkey) {
    registry.register_menu(move(object), default_hotkey);
  }
  void add_unload_hook(UnloadHook hook) { unload_hooks.push(move(hook)); }
  void add_export(Export command) { exports.push(move(command)); }

  String identifier;
  String version;
  String author;
  String description;
  String extra;
  Registry registry;
  Vec<UnloadHook> unload_hooks;
  Vec<Export> exports;
  const Vec<ConfigEntry>& configuration;
};

struct ModDefinition {
  StringView identifier;
  StringView version;
  void (*register_mod)(ModBuilder& builder);
};

// Supplied by the mod linked into the library.
extern const ModDefinition kModDefinition;

}  // namespace drelk
