#pragma once
// The menu: navigation on the page stack and the state of a running mod's menu
// (its vocabulary, the rows, pages, events and menu object, is the mods', in
// include/drelk/menu.h). The tick's side of it is in menu_runtime.h: the rule
// of the open menu, opening and closing, and the update that drives the movie;
// its key capture is in menu_keys.h.
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/function.h"
#include "drelk-rt/key_codes.h"
#include "drelk-rt/movie.h"
#include "include/drelk/menu.h"

namespace drelk {

// Keeps the selection within the rows and the scroll around the selection.
void clamp_selection(MenuPage& page);

void push_page(Vec<MenuPage>& stack, MenuPage page);
void pop_page(Vec<MenuPage>& stack);
void drop_pages(Vec<MenuPage>& stack);

// What the movie is told of the top page: its visible rows and what goes with
// them. The menu redraws only when this changes.
struct MenuSnapshot {
  u8 rows_visible = 0;
  u64 highlight = 0;  // selected - scroll
  String title;
  Vec<MenuRow> rows;  // the visible ones
  String help;        // of the selected row
  Optional<String> search;
  u64 position = 0;  // selected + 1, 0 without rows
  u64 total = 0;

  bool operator==(const MenuSnapshot& other) const;
};

// Makes `snapshot` what the movie is to be told of `page`, copying only the
// rows that differ, in the storage the snapshot has: it allocates only for
// texts longer than those it held, or for more visible rows. True when the
// visible rows changed.
bool update_snapshot(MenuSnapshot& snapshot, const MenuPage& page);

MenuSnapshot snapshot_of(const MenuPage& page);

// snapshot_of(page) == snapshot, without building a snapshot: the open menu
// asks this every tick.
bool shows(const MenuSnapshot& snapshot, const MenuPage& page);

// One line per visible row: marker, tab, label, tab, value; lines joined by a
// line feed. Tabs and line breaks inside labels and values become spaces.
String rows_text(const MenuSnapshot& snapshot);
// The same into `out`, in place of what it held and in its storage.
void rows_text(const MenuSnapshot& snapshot, String& out);

// What a key does on the open menu.
enum class MenuInput : u8 { None, Up, Down, PageUp, PageDown, Choose, Back };

MenuInput menu_input_of(u8 key_code);

// Applies `input` to the top page: Back pops it, the arrows and page keys move
// the selection, Choose makes the event for the mod's handler (a switch row
// flips in place first). The stack must not be empty.
Optional<MenuEvent> navigate(Vec<MenuPage>& pages, MenuInput input);

// A key the open menu saw go up, remembered for the bounce time.
struct ReleasedKey {
  u8 code;
  u64 time;
};

struct MenuKeyEvent {
  u8 code;
  bool shift;
};

// What the movie is told of the top page, kept from one redraw to the next so
// that a redraw copies only what changed and allocates only for a page that
// shows more than the ones before: the snapshot and the texts made of it.
struct MenuRedraw {
  MenuSnapshot snapshot;
  String counter;  // "{position}/{total}"
  String rows;     // always the snapshot's rows_text
};

// The menu of a mod that registered one; the page stack empty means closed.
struct MenuState {
  MenuRedraw drawn;
  bool showing = false;  // the movie shows a page; false: nothing
  bool unsent = false;   // the drawn snapshot holds a page the movie hasn't taken yet
  u64 action_index = 0;
  MenuObject object;
  Vec<MenuPage> pages;
  // The key capture while the menu is open: the keys held down, those that
  // went up within the bounce time, and the key events not yet consumed.
  KeyCodes held_keys;
  Vec<ReleasedKey> released_keys;
  Vec<MenuKeyEvent> events;
  movie::MovieSlot movie;
  bool unavailable = false;  // the movie failed to load or show; stays set
  // The pages may differ from what the movie shows: set by whatever changes
  // them (opening, key events, the mod's event handler), cleared once drawn;
  // a page stack of another depth than the one drawn counts as changed too.
  bool changed = false;
  usize drawn_depth = 0;

  bool is_open() const { return !pages.empty(); }
};

}  // namespace drelk
