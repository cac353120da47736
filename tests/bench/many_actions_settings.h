#pragma once
// The test mod of many actions on the bench: a fresh session of its library
// with a count of actions, and the `[keys]` section of its settings.toml that
// gives start-up every kind of message about them.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "testbench/session.h"
#include "tests/bench/many_actions.h"

namespace many_actions {

inline constexpr const char* kSettingsPath = "mods/drelk_many_actions/settings.toml";

// A prefix and four digits, as the mod names its actions.
inline std::string numbered(const char* prefix, std::uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%04u", prefix, number);
  return text;
}

inline std::string action_name(std::uint32_t action) {
  drelk::StringView prefix = drelk::many_actions::kActionPrefix;
  return std::string(prefix.data(), prefix.size()) + numbered("", action);
}

// For `actions` actions: the menu bound to a text that is no binding; every
// sixteenth action bound to the menu's hotkey (Backspace, the key table's first
// combination); of every sixty-four, one unbound, one bound to a key that does
// not exist, and one name that is no action.
inline std::string keys_section(std::uint32_t actions) {
  std::string text = "[keys]\nmenu = \"Ctrl+Shift\"\n";
  for (std::uint32_t action = 0; action < actions; ++action) {
    std::string name = action_name(action);
    if (action % 16 == 0) text += name + " = Backspace\n";
    if (action % 64 == 1) text += name + " = none\n";
    if (action % 64 == 2) text += name + " = \"Ctrl+Nokey\"\n";
    if (action % 64 == 0) text += numbered("missing_", action / 64) + " = F1\n";
  }
  return text;
}

// A session of the mod's library that registers `actions` actions, with the
// settings for `settings_actions`, linked and not yet started.
inline void prepare(testbench::Session& s, std::uint32_t actions, std::uint32_t settings_actions) {
  s.library = std::make_unique<testbench::LibraryCopy>(DRELK_MANY_ACTIONS_LIBRARY);
  *static_cast<std::uint32_t*>(s.library->symbol("drelk_many_actions_count")) = actions;
  s.host.write_game_file(kSettingsPath, keys_section(settings_actions));
  s.link();
}

}  // namespace many_actions
