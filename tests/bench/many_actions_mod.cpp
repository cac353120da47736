// A mod of many actions for the start-up benchmark and its test: it registers
// a menu, then `drelk_many_actions_count` actions `action_0000`, `action_0001`,
// ... in a scrambled order of their numbers (as names written by hand come in
// no order of theirs), and a second menu. The default hotkeys run through
// every combination of the key table, three actions on each, so that some
// actions always share one; every eighth action has none. Every sixteenth
// action's name is registered twice, and followed by a name that is not an
// action name.
#include "include/drelk/drelk.h"
#include "tests/bench/many_actions.h"

using namespace drelk;

extern "C" DRELK_EXPORT constinit u32 drelk_many_actions_count = 1;

namespace {

ErrorOr<void> do_nothing(TickContext&) { return {}; }

ActionCallback nothing() { return ActionCallback::from(do_nothing); }

MenuObject empty_menu() {
  return MenuObject{
      PageBuilder::from([](TickContext&) -> ErrorOr<MenuPage> { return MenuPage{}; }),
      EventHandler::from([](const MenuEvent&, TickContext&, Vec<MenuPage>&) -> ErrorOr<void> { return {}; })};
}

// Combination `n` of the key table: the modifiers from its low three bits,
// the key from the rest.
HotkeyCombo combination(u32 n) {
  n %= 8 * kKeyCount;
  return HotkeyCombo{(n & 1) != 0, (n & 2) != 0, (n & 4) != 0, static_cast<u8>(n >> 3)};
}

Optional<HotkeyCombo> default_hotkey(u32 action) {
  if (action % 8 == 7) return none;
  return combination(action / 3);
}

void register_many(ModBuilder& builder) {
  builder.set_description("registers many actions");
  builder.register_menu(empty_menu(), combination(0));
  u32 count = drelk_many_actions_count;
  for (u32 step = 0; step < count; ++step) {
    // A step of an odd prime, prime to every count the tests and the bench use, visits each number once.
    u32 action = static_cast<u32>(u64(step) * 2654435761u % count);
    builder.register_action(format("{}{:04}", many_actions::kActionPrefix, action), default_hotkey(action), nothing());
    if (action % 16 != 0) continue;
    builder.register_action(format("{}{:04}", many_actions::kActionPrefix, action), none, nothing());
    builder.register_action(format("Action-{}", action), none, nothing());
  }
  builder.register_menu(empty_menu(), none);
}

}  // namespace

namespace drelk {
constinit const ModDefinition kModDefinition = {many_actions::kModId, "0.1.0", &register_many};
}  // namespace drelk
