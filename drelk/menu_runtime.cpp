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

// Every event is consumed; those after a key that closed the menu are dropped.
void consume_events(Runtime& runtime, MenuState& menu, u64 now_ms) {
  for (usize i = 0; i < menu.events.size() && menu.is_open(); ++i) {
    MenuInput input = menu_input_of(menu.events[i].code);
    if (input == MenuInput::None) continue;
    menu.changed = true;
    handle_input(runtime, menu, input, now_ms);
  }
  menu.events.clear();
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

// Tells the movie what the drawn snapshot shows, or to hide for a closed menu.
movie::CallResult send(MenuState& menu, bool open) {
  if (!open) return movie::call(menu.movie, "root.drelk_hide");
  MenuRedraw& drawn = menu.drawn;
  const MenuSnapshot& snapshot = drawn.snapshot;
  drawn.counter.clear();
  Writer counter(drawn.counter);
  write_formatted(counter, "{}/{}", snapshot.position, snapshot.total);
  i32 highlight = snapshot.rows_visible != 0 ? static_cast<i32>(snapshot.highlight) : -1;
  const movie::MovieArg args[] = {
      movie::MovieArg::of_text(snapshot.title),
      snapshot.search ? movie::MovieArg::of_text(*snapshot.search) : movie::MovieArg::null(),
      movie::MovieArg::of_text(drawn.counter),
      movie::MovieArg::of_text(drawn.rows),
      movie::MovieArg::of_int(highlight),
      movie::MovieArg::of_text(snapshot.help),
  };
  return movie::call(menu.movie, "root.drelk_set", args);
}

// The movie shows what the top page would show, or nothing for a closed menu.
// Open pages change only where `changed` is set, so an unchanged open menu is
// not compared row by row.
bool up_to_date(MenuState& menu) {
  if (!menu.is_open()) return !menu.showing;
  if (!menu.showing || menu.unsent) return false;
  if (!menu.changed && menu.pages.size() == menu.drawn_depth) return true;
  if (!shows(menu.drawn.snapshot, menu.pages.last())) return false;
  menu.changed = false;
  menu.drawn_depth = menu.pages.size();
  return true;
}

void draw_menu(const Runtime& runtime, MenuState& menu) {
  if (up_to_date(menu) || menu.unavailable) return;
  if (!bring_up_movie(runtime, menu)) return;
  bool open = menu.is_open();
  if (open) {
    if (update_snapshot(menu.drawn.snapshot, menu.pages.last())) rows_text(menu.drawn.snapshot, menu.drawn.rows);
    menu.unsent = true;
  }
  movie::CallResult result = send(menu, open);
  if (result == movie::CallResult::NotReady) return;
  if (result == movie::CallResult::NotTaken) {
    log_message("menu: the movie didn't take the update");
  } else if (open && !menu.showing) {
    log_message("menu: shown");
  }
  menu.showing = open;
  menu.unsent = false;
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
