#include "drelk/menu.h"

#include "drelk-rt/key_codes.h"

namespace drelk {

void clamp_selection(MenuPage& page) {
  u64 rows = page.rows.size();
  page.selected = rows == 0 ? 0 : min(page.selected, rows - 1);
  if (page.selected < page.scroll) {
    page.scroll = page.selected;
  } else if (page.selected >= page.scroll + kVisibleRows) {
    page.scroll = page.selected - (kVisibleRows - 1);
  }
  page.scroll = min(page.scroll, rows > kVisibleRows ? rows - kVisibleRows : 0);
}

void set_rows(MenuPage& page, Vec<MenuRow> rows) {
  page.rows = move(rows);
  clamp_selection(page);
}

void push_page(Vec<MenuPage>& stack, MenuPage page) { stack.push(move(page)); }

void pop_page(Vec<MenuPage>& stack) {
  if (!stack.empty()) stack.pop();
}

void drop_pages(Vec<MenuPage>& stack) { stack.clear(); }

bool MenuSnapshot::operator==(const MenuSnapshot& other) const {
  if (rows_visible != other.rows_visible || highlight != other.highlight || title != other.title ||
      help != other.help || !(search == other.search) || position != other.position || total != other.total ||
      rows.size() != other.rows.size()) {
    return false;
  }
  for (usize i = 0; i < rows.size(); ++i) {
    if (!(rows[i] == other.rows[i])) return false;
  }
  return true;
}

namespace {

// The page's rows from scroll to at most ten further.
struct Window {
  u64 begin;
  u64 end;
};

Window window_of(const MenuPage& page) {
  u64 end = min(page.scroll + kVisibleRows, u64(page.rows.size()));
  return {min(page.scroll, end), end};
}

StringView help_of(const MenuPage& page) {
  return page.selected < page.rows.size() ? page.rows[page.selected].help.view() : StringView();
}

u64 position_of(const MenuPage& page) { return page.rows.empty() ? 0 : page.selected + 1; }

}  // namespace

MenuSnapshot snapshot_of(const MenuPage& page) {
  Window window = window_of(page);
  MenuSnapshot snapshot;
  for (u64 i = window.begin; i < window.end; ++i) snapshot.rows.push(page.rows[i]);
  snapshot.rows_visible = window.end > window.begin ? 1 : 0;
  snapshot.highlight = page.selected - page.scroll;
  snapshot.title = page.title;
  snapshot.help = String::from(help_of(page));
  snapshot.search = page.search;
  snapshot.position = position_of(page);
  snapshot.total = page.rows.size();
  return snapshot;
}

bool shows(const MenuSnapshot& snapshot, const MenuPage& page) {
  Window window = window_of(page);
  u8 rows_visible = window.end > window.begin ? 1 : 0;
  if (snapshot.rows_visible != rows_visible || snapshot.highlight != page.selected - page.scroll ||
      snapshot.title != page.title || snapshot.help != help_of(page) || !(snapshot.search == page.search) ||
      snapshot.position != position_of(page) || snapshot.total != page.rows.size() ||
      snapshot.rows.size() != window.end - window.begin) {
    return false;
  }
  for (u64 i = window.begin; i < window.end; ++i) {
    if (!(snapshot.rows[i - window.begin] == page.rows[i])) return false;
  }
  return true;
}

namespace {

char marker_of(RowKind kind) {
  switch (kind) {
    case RowKind::SwitchOff:
      return '0';
    case RowKind::SwitchOn:
      return '1';
    case RowKind::Entry:
      return 'a';
    case RowKind::Submenu:
      return 's';
  }
  return 'a';
}

// A field of a line: the line's own separators would split it.
void append_field(String& out, StringView text) {
  for (char c : text) out.push(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

}  // namespace

String rows_text(const MenuSnapshot& snapshot) {
  String text;
  for (usize i = 0; i < snapshot.rows.size(); ++i) {
    const MenuRow& row = snapshot.rows[i];
    if (i != 0) text.push('\n');
    text.push(marker_of(row.kind));
    text.push('\t');
    append_field(text, row.label);
    text.push('\t');
    append_field(text, row.value);
  }
  return text;
}

namespace {

struct InputKey {
  u8 code;
  MenuInput input;
};

constexpr InputKey kInputKeys[] = {
    {key::Up, MenuInput::Up},        {key::Numpad8, MenuInput::Up},     {key::Down, MenuInput::Down},
    {key::Numpad2, MenuInput::Down}, {key::PageUp, MenuInput::PageUp},  {key::PageDown, MenuInput::PageDown},
    {key::Enter, MenuInput::Choose}, {key::Numpad5, MenuInput::Choose}, {key::Escape, MenuInput::Back},
    {key::Numpad0, MenuInput::Back},
};

void move_selection(MenuPage& page, MenuInput input) {
  u64 rows = page.rows.size();
  switch (input) {
    case MenuInput::Up:
      if (rows != 0) page.selected = (page.selected + rows - 1) % rows;
      break;
    case MenuInput::Down:
      if (rows != 0) page.selected = (page.selected + 1) % rows;
      break;
    case MenuInput::PageUp:
      page.selected = saturating_sub(page.selected, kVisibleRows);
      break;
    case MenuInput::PageDown:
      if (rows != 0) page.selected = min(page.selected + kVisibleRows, rows - 1);
      break;
    default:
      break;
  }
  clamp_selection(page);
}

// The event a choice on the page makes; a switch row flips in place.
Optional<MenuEvent> choose(MenuPage& page) {
  if (page.rows.empty()) return none;
  MenuRow& row = page.rows[page.selected];
  if (row.kind == RowKind::SwitchOff || row.kind == RowKind::SwitchOn) {
    row.kind = row.kind == RowKind::SwitchOff ? RowKind::SwitchOn : RowKind::SwitchOff;
    return MenuEvent{MenuEvent::Kind::Switched, page.selected, page.tag, static_cast<u8>(row.kind)};
  }
  return MenuEvent{MenuEvent::Kind::Chosen, page.selected, page.tag, 0};
}

}  // namespace

MenuInput menu_input_of(u8 key_code) {
  for (const InputKey& entry : kInputKeys) {
    if (entry.code == key_code) return entry.input;
  }
  return MenuInput::None;
}

Optional<MenuEvent> navigate(Vec<MenuPage>& pages, MenuInput input) {
  if (input == MenuInput::Back) {
    pop_page(pages);
    return none;
  }
  if (input == MenuInput::Choose) return choose(pages.last());
  move_selection(pages.last(), input);
  return none;
}

}  // namespace drelk
