// The menu at run time: the `menu` action opens and closes it, key events move
// the selection and reach the mod's event handler.
#include "../drelk-rt/engine.h"
#include "../drelk-rt/keyboard.h"
#include "../drelk-rt/log.h"
#include "tick.h"

namespace drelk {
namespace {

enum class Input : u8 { None, Up, Down, PageUp, PageDown, Choose, Back };

Input input_of(u8 code) {
  switch (code) {
    case key::Up:
    case key::Numpad0 + 8:
      return Input::Up;
    case key::Down:
    case key::Numpad0 + 2:
      return Input::Down;
    case key::PageUp:
      return Input::PageUp;
    case key::PageDown:
      return Input::PageDown;
    case key::Enter:
    case key::Numpad0 + 5:
      return Input::Choose;
    case key::Escape:
    case key::Numpad0:
      return Input::Back;
    default:
      return Input::None;
  }
}

void move_selection(MenuPage& page, Input input) {
  u64 rows = page.rows.size();
  switch (input) {
    case Input::Up:
      if (rows != 0) page.selected = (page.selected + rows - 1) % rows;
      break;
    case Input::Down:
      if (rows != 0) page.selected = (page.selected + 1) % rows;
      break;
    case Input::PageUp:
      page.selected = saturating_sub(page.selected, kVisibleRows);
      break;
    case Input::PageDown:
      if (rows != 0) page.selected = min(page.selected + kVisibleRows, rows - 1);
      break;
    default:
      break;
  }
  clamp_selection(page);
}

// The event a choice on the top page makes; a switch row flips in place.
Optional<MenuEvent> choose(MenuPage& page) {
  if (page.rows.empty()) return none;
  MenuRow& row = page.rows[page.selected];
  if (row.kind == RowKind::SwitchOff || row.kind == RowKind::SwitchOn) {
    row.kind = row.kind == RowKind::SwitchOff ? RowKind::SwitchOn : RowKind::SwitchOff;
    return MenuEvent{MenuEvent::Kind::Switched, page.selected, page.tag, static_cast<u8>(row.kind)};
  }
  return MenuEvent{MenuEvent::Kind::Chosen, page.selected, page.tag, 0};
}

void handle_input(Runtime& runtime, MenuState& menu, Input input, u64 now_ms) {
  MenuPage& page = menu.pages.last();
  if (input == Input::Back) {
    pop_page(menu.pages);
    return;
  }
  if (input != Input::Choose) {
    move_selection(page, input);
    return;
  }
  Optional<MenuEvent> event = choose(page);
  if (!event) return;
  TickContext context{runtime.shared, now_ms};
  ErrorOr<void> result = menu.object.handle_event(*event, context, menu.pages);
  if (result.is_error()) log_format("menu: {}", result.error().message());
}

void consume_events(Runtime& runtime, MenuState& menu, u64 now_ms) {
  Vec<MenuKeyEvent> events = menu.events.take();
  for (const MenuKeyEvent& event : events) {
    if (!menu.is_open()) break;
    Input input = input_of(event.code);
    if (input != Input::None) handle_input(runtime, menu, input, now_ms);
  }
}

void open_menu(Runtime& runtime, MenuState& menu, u64 now_ms) {
  if (menu.unavailable != 0) {
    log_message("menu: not opened, it can't be shown (see the earlier `menu:` line)");
    show_notice("DRelk: the menu can't be shown in this game build");
    return;
  }
  TickContext context{runtime.shared, now_ms};
  ErrorOr<MenuPage> page = menu.object.build_page(context);
  if (page.is_error()) {
    log_format("menu: can't open: {}", page.error().message());
    return;
  }
  push_page(menu.pages, page.release_value());
  KeySnapshot snapshot = take_snapshot();
  menu.held_keys.clear();
  for (u8 code = 0; code < kKeyCount; ++code) {
    if (is_key_down(snapshot, code)) menu.held_keys.push(code);
  }
  menu.events.clear();
}

}  // namespace

void toggle_menu(Runtime& runtime, u64 now_ms) {
  MenuState& menu = *runtime.menu;
  if (menu.is_open()) {
    drop_pages(menu.pages);
  } else {
    open_menu(runtime, menu, now_ms);
  }
}

void update_menu(Runtime& runtime, u64 now_ms) {
  if (!runtime.menu) return;
  consume_events(runtime, *runtime.menu, now_ms);
  // Drawing through the menu movie follows here.
}

}  // namespace drelk
