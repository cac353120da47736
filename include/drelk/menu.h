#pragma once
// A mod's menu: its pages and their rows, the events the player's choices
// send, and the menu object through which a mod builds its page and hears them.
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/function.h"
#include "include/drelk/context.h"

namespace drelk {

enum class RowKind : u8 { SwitchOff = 0, SwitchOn = 1, Entry = 2, Submenu = 3 };

struct MenuRow {
  String label;
  String value;
  String help;
  RowKind kind = RowKind::Entry;

  bool operator==(const MenuRow&) const = default;
};

// The rows a page shows at a time; it scrolls.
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

// Replaces the rows; the selection keeps its index (within the rows), and the
// page scrolls to show it.
void set_rows(MenuPage& page, Vec<MenuRow> rows);

}  // namespace drelk
