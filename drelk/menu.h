#pragma once
// The menu's vocabulary: rows, pages and events, and the menu object through
// which a mod builds its page and hears what the user chose.
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/function.h"
#include "drelk/context.h"

namespace drelk {

enum class RowKind : u8 { SwitchOff = 0, SwitchOn = 1, Entry = 2, Submenu = 3 };

struct MenuRow {
  String label;
  String value;
  String help;
  RowKind kind = RowKind::Entry;

  bool operator==(const MenuRow&) const = default;
};

inline constexpr u64 kVisibleRows = 10;

struct MenuPage {
  String title;
  Vec<MenuRow> rows;
  Optional<String> search;
  u64 selected = 0;
  u64 scroll = 0;
  u32 tag = 0;
};

struct MenuEvent {
  enum class Kind : u8 { Chosen, Switched };
  Kind kind;
  u64 row;
  u32 page_tag;
  u8 new_state;  // for Switched: 0 or 1
};

using PageBuilder = Function<ErrorOr<MenuPage>(TickContext&)>;
using EventHandler = Function<ErrorOr<void>(const MenuEvent&, TickContext&, Vec<MenuPage>&)>;

struct MenuObject {
  PageBuilder build_page;
  EventHandler handle_event;
};

// Keeps the selection within the rows and the scroll around the selection.
void clamp_selection(MenuPage& page);

// Replaces the rows and applies the clamp rule; the selection keeps its index.
void set_rows(MenuPage& page, Vec<MenuRow> rows);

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

MenuSnapshot snapshot_of(const MenuPage& page);

// snapshot_of(page) == snapshot, without building a snapshot: the open menu
// asks this every tick.
bool shows(const MenuSnapshot& snapshot, const MenuPage& page);

// One line per visible row: marker, tab, label, tab, value; lines joined by a
// line feed. Tabs and line breaks inside labels and values become spaces.
String rows_text(const MenuSnapshot& snapshot);

}  // namespace drelk
