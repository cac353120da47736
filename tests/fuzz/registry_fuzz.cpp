// Action names and `[keys]` texts of any bytes: registration and binding end
// in registered actions, bound hotkeys or one of their defined messages.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drelk/registry.h"
#include "tests/fuzz/fuzz_host.h"

using namespace drelk;

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& text, const char* suffix) {
  std::string tail(suffix);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Every message the registry may give, by its fixed parts.
bool is_defined_message(const std::string& m) {
  return (starts_with(m, "action name `") &&
          ends_with(m, "` is not lower-case letters, digits and `_`; not registered")) ||
         (starts_with(m, "action `") && ends_with(m, "` registered twice; keeping the first")) ||
         (starts_with(m, "`keys.") &&
          (ends_with(m, ": empty key binding; keeping the default") ||
           ends_with(m, ": unknown key name; keeping the default") || ends_with(m, "; keeping the default") ||
           ends_with(m, "`: no action has that name"))) ||
         (starts_with(m, "`") && ends_with(m, "` share a hotkey; both will run"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_host();
  return 0;
}

// The input: an action name, a 0xFF byte, and a hotkey text for it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\xFF');
  std::string name = input.substr(0, split);
  std::string binding = split == std::string::npos ? std::string() : input.substr(split + 1);

  Registry registry;
  registry.register_action("menu", HotkeyCombo{.ctrl = true, .shift = true, .key = key::F9}, ActionCallback());
  registry.register_action(StringView(name.data(), name.size()), none, ActionCallback());
  registry.register_action(StringView(name.data(), name.size()), none, ActionCallback());
  // The binding for both actions in `[keys]`, as a string with escapes (the
  // name only where it can be a key).
  std::string value = "\"";
  for (char c : binding) value += c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
  value += "\"\n";
  std::string text = "[keys]\n";
  if (is_valid_key(StringView(name.data(), name.size()))) text += name + " = " + value;
  text += "menu = " + value;
  Configuration configuration;
  configuration.add_text(String::from(StringView(text.data(), text.size())), MessageSource::EmbeddedConfig);
  registry.bind_hotkeys(configuration, 1);
  for (const String& message : registry.messages) {
    if (!is_defined_message(std::string(message.data(), message.size()))) __builtin_trap();
  }
  registry.describe_actions();
  fuzz_host().clear_debug_lines();
  return 0;
}
