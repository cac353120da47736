#pragma once
// What a mod registers: its actions with their hotkeys, its menu, and the
// commands it offers other mods; and how the hotkeys are bound from `[keys]`.
#include "drelk-rt/base/name_index.h"
#include "drelk-rt/bus.h"
#include "drelk-rt/key_codes.h"
#include "drelk-rt/value_codec.h"
#include "drelk/configuration.h"
#include "drelk/menu.h"
#include "include/drelk/mod.h"

namespace drelk {

struct ActionRecord {
  String name;
  ActionCallback callback;
  Optional<HotkeyCombo> default_hotkey;
  // The hotkey's binding from `[keys]` and its state from tick to tick.
  Optional<HotkeyCombo> hotkey;  // none until bound, or when unbound
  bool held = false;
  Optional<u64> last_release;
};

struct RegisteredMenu {
  u64 action_index;
  MenuObject object;
};

inline constexpr StringView kMenuActionName = "menu";

// A registry's `kept_messages` when every message is kept as text.
inline constexpr usize kEveryMessage = ~usize(0);

struct Registry {
  Vec<ActionRecord> actions;
  Optional<RegisteredMenu> menu;
  // The messages of registration and binding in their order: the first
  // `kept_messages` as texts, the rest only counted (their texts never made).
  Vec<String> messages;
  usize messages_left_out = 0;
  usize kept_messages = kEveryMessage;
  // Action indices in the order of their names, so that a name is found in
  // a few comparisons however many actions a mod has (names are unique).
  // Made by order_names, after the registrations.
  Vec<u32> by_name;
  // The names registered, by their actions' indices, to refuse a second one.
  NameIndex names;

  void register_action(StringView name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback);
  // The same, keeping `name` itself as the action's name.
  void register_action(String name, Optional<HotkeyCombo> default_hotkey, ActionCallback callback);
  void register_menu(MenuObject object, Optional<HotkeyCombo> default_hotkey);
  // Makes `by_name` for the actions registered so far; find_action needs it.
  void order_names();
  // Orders the names, then binds every action from `[keys]`; entries for no
  // action are reported only when the host runs one mod.
  void bind_hotkeys(const Configuration& configuration, u32 mod_count);
  // The action named `name` byte for byte; its names must be ordered.
  Optional<u64> find_action(StringView name) const;
  // Logs one line per action: its name and hotkey.
  void describe_actions() const;

 private:
  // A message of the binding, made only while start-up still shows the
  // messages here.
  template <class... Args>
  void report(StringView template_text, const Args&... args) {
    if (messages.size() < kMessagesPerSource) {
      messages.push(format(template_text, args...));
    } else {
      ++messages_left_out;
    }
  }
};

}  // namespace drelk
