#pragma once
// How a mod meets the framework: the mod supplies its definition, and start-up
// hands its registration function a ModBuilder, through which it registers its
// actions with their hotkeys, its menu, the commands it offers other mods and
// its unload hooks, reads its settings and reports what is wrong with them.
#include "include/drelk/context.h"
#include "include/drelk/keys.h"
#include "include/drelk/menu.h"
#include "include/drelk/settings.h"
#include "include/drelk/value.h"

namespace drelk {

using ActionCallback = Function<ErrorOr<void>(TickContext&)>;
using ExportHandler = Function<ErrorOr<Vec<Value>>(const Vec<Value>&, TickContext&)>;
using UnloadHook = Function<ErrorOr<void>(TickContext&)>;

// A command the mod offers other mods across the bus. Its name and text are
// published cut to 47 and 119 bytes, its flag unchanged.
struct Export {
  String name;
  String text;
  u8 flag = 0;
  Optional<ExportHandler> handler;  // absent while a call of it runs
};

// What the framework keeps of a mod's registration.
struct ModRecord;

class ModBuilder {
 public:
  ModBuilder(ModRecord& record, const Configuration& configuration) : configuration(configuration), record_(record) {}
  ModBuilder(const ModBuilder&) = delete;
  ModBuilder& operator=(const ModBuilder&) = delete;

  // The mod's line in the log: "mod: ID VERSION by AUTHOR (EXTRA): DESCRIPTION".
  void set_author(StringView text);
  void set_description(StringView text);
  void set_extra(StringView text);

  // Names are lower-case ASCII letters, digits and `_`; another name, or one
  // registered twice, is refused with a `config:` line.
  void register_action(StringView name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback);
  // A name made for the action (by `format`, say) is kept as it is, not copied.
  void register_action(String name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback);
  // The mod's one menu, opened and closed by the built-in action `menu`.
  void register_menu(MenuObject object, Optional<HotkeyCombo> default_hotkey);
  // Runs at unload, in the order added.
  void add_unload_hook(UnloadHook hook);
  // A timer due at once: it first runs in the first tick after start-up, when
  // the game can be called (start-up itself runs no tick), then as its
  // TimerResult says. Timers added here run in the order added.
  void add_start_timer(TimerCallback timer);
  void add_export(Export command);

  // An entry of the mod's own section, [mod.<identifier>], whose key the mod
  // does not know, and one whose value it refuses: start-up logs them among
  // the framework's own settings messages, as "config: unknown setting
  // `mod.<identifier>.KEY`" and "config: bad value for
  // `mod.<identifier>.KEY`: VALUE", within the budget of the settings source
  // of the entry's first line and of the line whose value counts.
  void report_unknown_setting(const SectionEntry& entry);
  void report_bad_value(const SectionEntry& entry);
  // The same for a key of that section found another way: the setting is
  // looked up first (an entry is at hand in a loop over the section, and
  // costs no lookup).
  void report_unknown_setting(StringView key);
  void report_bad_value(StringView key, StringView value);

  // The settings of every source, each key once where it was first set with
  // the value set last: read them with section_entries(). They live only
  // during registration; copy what you keep.
  const Configuration& configuration;

 private:
  ModRecord& record_;
};

struct ModDefinition {
  StringView identifier;
  StringView version;
  void (*register_mod)(ModBuilder& builder);
};

// Supplied by the mod linked into the library.
extern const ModDefinition kModDefinition;

}  // namespace drelk
