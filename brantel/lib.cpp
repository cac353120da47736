/*
 * Sets up a menu page that has a title and no rows, one action and an unload hook, with callbacks
 * that hold no state and report success without touching the game.
 */
#include "lib.h"

using namespace drelk;

namespace brantel {
namespace {

constexpr HotkeyCombo kMenuHotkey{1, 1, 0, key::F1 + 8};            // Ctrl+Shift+F9
constexpr HotkeyCombo kRestoreDefaultsHotkey{1, 1, 0, key::F1 + 7};  // Ctrl+Shift+F8

ErrorOr<void> succeed(TickContext&) { return {}; }

ErrorOr<MenuPage> build_page(TickContext&) {
  MenuPage page;
  page.title = String::from("Brantel");
  page.tag = 1;
  return page;
}

ErrorOr<void> handle_event(const MenuEvent&, TickContext&, Vec<MenuPage>&) { return {}; }

}  // namespace

void register_mod(ModBuilder& builder) {
  builder.set_description("Abstand fuer Passanten und Autos, optional weniger neuer Verkehr");
  builder.register_menu(MenuObject{PageBuilder::from(build_page), EventHandler::from(handle_event)}, kMenuHotkey);
  builder.register_action("restore_defaults", kRestoreDefaultsHotkey, ActionCallback::from(succeed));
  builder.add_unload_hook(UnloadHook::from(succeed));
}

}  // namespace brantel

namespace drelk {
// constinit makes the compiler reject a definition that would need code at start-up to fill it in.
constinit const ModDefinition kModDefinition = {brantel::kModId, brantel::kModVersion, &brantel::register_mod};
}  // namespace drelk
