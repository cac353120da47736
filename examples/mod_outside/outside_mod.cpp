// A mod in a repository of its own: one action on a hotkey that waves in the
// log and on screen. Copy this folder, rename the mod, and build it with its
// presets against the installed framework.
#include "include/drelk/drelk.h"

using namespace drelk;

namespace {

constexpr StringView kModId = "drelk_outside";
constexpr HotkeyCombo kWaveHotkey{1, 1, 0, key::F1 + 3};  // Ctrl+Shift+F4

ErrorOr<void> wave() {
  log_format("outside: waving");
  if (!show_notice("Hello from outside")) return ModError(ModErrorKind::NotInGame);
  return {};
}

void register_outside(ModBuilder& builder) {
  builder.set_description("waves on a hotkey");
  builder.register_action("wave", kWaveHotkey, ActionCallback::from([](TickContext&) { return wave(); }));
}

}  // namespace

namespace drelk {
constinit const ModDefinition kModDefinition = {kModId, "1.0.0", &register_outside};
}  // namespace drelk
