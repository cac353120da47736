#pragma once
// The menu in the tick: the `menu` action opens and closes it, while it is
// open only that action runs, key events move the selection and reach the
// mod's event handler, and the menu movie shows the top page whenever what it
// would show changes. The model and navigation are in menu.h, the key capture
// while it is open in menu_keys.h.
#include "drelk/runtime.h"

namespace drelk {

DRELK_INLINE bool menu_is_open(const Runtime& runtime) { return runtime.menu && runtime.menu->is_open(); }

DRELK_INLINE bool is_menu_action(const Runtime& runtime, u64 action) {
  return runtime.menu && action == runtime.menu->action_index;
}

// While the menu is open only the menu action runs: every other action's press
// or name is dropped, not kept for later.
DRELK_INLINE bool held_back_by_menu(const Runtime& runtime, u64 action) {
  return menu_is_open(runtime) && !is_menu_action(runtime, action);
}

// The menu action: opens the menu, or closes it when it is open.
void toggle_menu(Runtime& runtime, u64 now_ms);

// Consumes the menu key events and brings the movie up to date.
void update_menu(Runtime& runtime, u64 now_ms);

// Unload's step: closes the menu and takes it off the screen.
void hide_menu_for_unload(Runtime& runtime, u64 now_ms);

}  // namespace drelk
