#include "drelk/menu_runtime.h"

#include "drelk-rt/log.h"
#include "drelk-rt/notice.h"
#include "drelk/menu_keys.h"
#include "movie/menu_movie.h"

namespace drelk {
namespace {

void handle_input(Runtime& runtime, MenuState& menu, MenuInput input, u64 now_ms) {
  Optional<MenuEvent> event = navigate(menu.pages, input);
  if (!event) return;
  TickContext context{runtime.shared, now_ms};
  ErrorOr<void> result = menu.object.handle_event(*event, context, menu.pages);
  if (result.is_error()) log_format("menu: {}", result.error().message());
}

void consume_events(Runtime& runtime, MenuState& menu, u64 now_ms) {
  Vec<MenuKeyEvent> events = menu.events.take();
  for (const MenuKeyEvent& event : events) {
    if (!menu.is_open()) break;
    MenuInput input = menu_input_of(event.code);
    if (input == MenuInput::None) continue;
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
  start_key_capture(menu);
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

void hide_menu_for_unload(Runtime& runtime, u64 now_ms) {
  if (!runtime.menu) return;
  drop_pages(runtime.menu->pages);
  runtime.menu->events.clear();
  update_menu(runtime, now_ms);
}

}  // namespace drelk
