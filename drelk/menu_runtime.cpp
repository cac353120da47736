// The menu at run time: the `menu` action opens and closes it, key events move
// the selection and reach the mod's event handler, and the menu movie shows
// the top page whenever what it would show changes.
#include "drelk-rt/keyboard_state.h"
#include "drelk-rt/log.h"
#include "drelk-rt/notice.h"
#include "drelk/tick.h"
#include "movie/menu_movie.h"

namespace drelk {
namespace {

enum class Input : u8 { None, Up, Down, PageUp, PageDown, Choose, Back };

Input input_of(u8 code) {
  switch (code) {
    case key::Up:
    case key::Numpad8:
      return Input::Up;
    case key::Down:
    case key::Numpad2:
      return Input::Down;
    case key::PageUp:
      return Input::PageUp;
    case key::PageDown:
      return Input::PageDown;
    case key::Enter:
    case key::Numpad5:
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
    if (input == Input::None) continue;
    menu.changed = true;
    handle_input(runtime, menu, input, now_ms);
  }
}

void open_menu(Runtime& runtime, MenuState& menu, u64 now_ms) {
  if (menu.unavailable) {
    log_message("menu: not opened, it can't be shown (see the earlier `menu:` line)");
    show_notice(format("{}: the menu can't be shown in this game build", kFrameworkName));
    return;
  }
  TickContext context{runtime.shared, now_ms};
  ErrorOr<MenuPage> page = menu.object.build_page(context);
  if (page.is_error()) {
    log_format("menu: can't open: {}", page.error().message());
    return;
  }
  push_page(menu.pages, page.release_value());
  KeyCodes down = keys_down(take_snapshot());
  menu.held_keys.clear();
  for (u8 code = 0; code < kKeyCount; ++code) {
    if (down.has(code)) menu.held_keys.push(code);
  }
  menu.events.clear();
}

String movie_name(const Runtime& runtime) {
  if (runtime.mod_count <= 1) return String::from("drelk_menu");
  return format("drelk_menu_{}", runtime.mod_index);
}

// Loading or showing the movie failed: the menu stays closed until unload.
void give_up(MenuState& menu, StringView reason) {
  log_format("menu: can't be shown: {}", reason);
  menu.unavailable = true;
  drop_pages(menu.pages);
}

// Loads the movie and puts it on screen as far as it goes this tick; true
// once it is on screen.
bool bring_up_movie(const Runtime& runtime, MenuState& menu) {
  if (!menu.movie.loaded()) {
    StringView bytes = StringView::from_bytes(movie::menu_bytes, movie::menu_length);
    menu.movie = movie::load(movie_name(runtime), runtime.mod_index, bytes);
    if (!menu.movie.loaded()) {
      give_up(menu, menu.movie.failure);
      return false;
    }
    log_message("menu: movie loaded");
  }
  if (!menu.movie.on_screen) {
    if (!movie::is_ready(menu.movie)) return false;
    Optional<StringView> failure = movie::show(menu.movie);
    if (failure) {
      give_up(menu, *failure);
      return false;
    }
    log_message("menu: on screen");
  }
  return true;
}

movie::CallResult send(const MenuState& menu, const Optional<MenuSnapshot>& snapshot) {
  if (!snapshot) return movie::call(menu.movie, "root.drelk_hide");
  String counter = format("{}/{}", snapshot->position, snapshot->total);
  String rows = rows_text(*snapshot);
  i32 highlight = snapshot->rows_visible != 0 ? static_cast<i32>(snapshot->highlight) : -1;
  const movie::MovieArg args[] = {
      movie::MovieArg::of_text(snapshot->title),
      snapshot->search ? movie::MovieArg::of_text(*snapshot->search) : movie::MovieArg::null(),
      movie::MovieArg::of_text(counter),
      movie::MovieArg::of_text(rows),
      movie::MovieArg::of_int(highlight),
      movie::MovieArg::of_text(snapshot->help),
  };
  return movie::call(menu.movie, "root.drelk_set", args);
}

// The movie shows what the top page would show, or nothing for a closed menu.
// Open pages change only where `changed` is set, so an unchanged open menu is
// not compared row by row.
bool up_to_date(MenuState& menu) {
  if (!menu.is_open()) return !menu.last_snapshot;
  if (!menu.last_snapshot) return false;
  if (!menu.changed && menu.pages.size() == menu.drawn_depth) return true;
  if (!shows(*menu.last_snapshot, menu.pages.last())) return false;
  menu.changed = false;
  menu.drawn_depth = menu.pages.size();
  return true;
}

void draw_menu(const Runtime& runtime, MenuState& menu) {
  if (up_to_date(menu) || menu.unavailable) return;
  if (!bring_up_movie(runtime, menu)) return;
  Optional<MenuSnapshot> snapshot;
  if (menu.is_open()) snapshot = snapshot_of(menu.pages.last());
  movie::CallResult result = send(menu, snapshot);
  if (result == movie::CallResult::NotReady) return;
  if (result == movie::CallResult::NotTaken) {
    log_message("menu: the movie didn't take the update");
  } else if (snapshot && !menu.last_snapshot) {
    log_message("menu: shown");
  }
  menu.last_snapshot = move(snapshot);
  menu.changed = false;
  menu.drawn_depth = menu.pages.size();
}

}  // namespace

void toggle_menu(Runtime& runtime, u64 now_ms) {
  MenuState& menu = *runtime.menu;
  menu.changed = true;
  if (menu.is_open()) {
    drop_pages(menu.pages);
  } else {
    open_menu(runtime, menu, now_ms);
  }
}

void update_menu(Runtime& runtime, u64 now_ms) {
  if (!runtime.menu) return;
  consume_events(runtime, *runtime.menu, now_ms);
  draw_menu(runtime, *runtime.menu);
}

}  // namespace drelk
