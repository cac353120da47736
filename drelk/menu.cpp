/*
 * Keeps a page's selection and scroll consistent, applies inputs to the page stack, and turns the
 * top page into the snapshot and rows text sent to the movie. A key code becomes a MenuInput, and
 * navigate then changes the stack or the top page, or makes an event. The tick asks shows whether
 * the drawn snapshot still matches; if not, update_snapshot copies the visible window over it and
 * reports whether rows_text must run again. The highlight is an unsigned selected minus scroll, so
 * scroll must not pass the selection, which clamp_selection ensures.
 */
#include "drelk/menu.h"

#include "drelk-rt/key_codes.h"

namespace drelk {

void clamp_selection(MenuPage& page) {
  u64 rows = page.rows.size();
  page.selected = rows == 0 ? 0 : min(page.selected, rows - 1);
  if (page.selected < page.scroll) {
    page.scroll = page.selected;
  } else if (page.selected >= page.scroll + kVisibleRows) {
    // Scrolls just far enough to make the selection the last visible row: with ten visible,
    // selecting row 12 from scroll 0 gives scroll 3, showing rows 3 to 12.
    page.scroll = page.selected - (kVisibleRows - 1);
  }
  // Leaves no blank lines at the end after the rows shrink: with 12 rows left and scroll 8, scroll
  // drops to 2. The selection stays visible, since the window then ends at the last row.
  page.scroll = min(page.scroll, rows > kVisibleRows ? rows - kVisibleRows : 0);
}

// The selection is kept by index, not by row, so after a change of order it may stand on another
// row.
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
  // Limiting begin to end gives an empty window when scroll lies past the rows, so that end -
  // begin can't wrap around.
  return {min(page.scroll, end), end};
}

StringView help_of(const MenuPage& page) {
  return page.selected < page.rows.size() ? page.rows[page.selected].help.view() : StringView();
}

// Counts from one for the movie's counter: index 2 of 12 rows reads 3/12, and an empty page reads
// 0/0.
u64 position_of(const MenuPage& page) { return page.rows.empty() ? 0 : page.selected + 1; }

// Copies `row` over `kept`; true when the part the rows text is made of
// changed. The help is copied, not compared: one copy costs less than a
// comparison of the whole text.
bool update_row(MenuRow& kept, const MenuRow& row) {
  bool changed = kept.kind != row.kind || kept.label != row.label || kept.value != row.value;
  if (changed) {
    kept.kind = row.kind;
    kept.label = row.label;
    kept.value = row.value;
  }
  kept.help = row.help;
  return changed;
}

}  // namespace

// The result covers only what rows_text is made of, so a new title, help or selection within the
// same window returns false and the old text stays valid.
bool update_snapshot(MenuSnapshot& snapshot, const MenuPage& page) {
  Window window = window_of(page);
  usize count = window.end - window.begin;
  bool rows_changed = snapshot.rows.size() != count;
  snapshot.rows.truncate(count);
  for (usize i = 0; i < count; ++i) {
    const MenuRow& row = page.rows[window.begin + i];
    // True once the rows kept from the last draw are used up; each push moves the size along with
    // i, so it holds for the rest of the loop.
    if (i == snapshot.rows.size()) {
      snapshot.rows.push(row);
    } else if (update_row(snapshot.rows[i], row)) {
      rows_changed = true;
    }
  }
  snapshot.rows_visible = count != 0 ? 1 : 0;
  snapshot.highlight = page.selected - page.scroll;
  snapshot.title = page.title;
  snapshot.help.assign(help_of(page));
  snapshot.search = page.search;
  snapshot.position = position_of(page);
  snapshot.total = page.rows.size();
  return rows_changed;
}

MenuSnapshot snapshot_of(const MenuPage& page) {
  MenuSnapshot snapshot;
  update_snapshot(snapshot, page);
  return snapshot;
}

// Checks the same fields that update_snapshot fills. A field added there but not here could change
// without causing a redraw.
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

bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// A field of a line: the line's own separators would split it, so they become
// spaces; the runs between them are appended whole.
void append_field(String& out, StringView text) {
  // Start of the run not yet appended. Each separator becomes its own space, so a carriage return
  // and line feed pair gives two.
  usize run = 0;
  for (usize i = 0; i < text.size(); ++i) {
    if (!is_separator(text[i])) continue;
    out.append(text.substr(run, i - run));
    out.push(' ');
    run = i + 1;
  }
  out.append(text.substr(run));
}

}  // namespace

void rows_text(const MenuSnapshot& snapshot, String& out) {
  out.clear();
  for (usize i = 0; i < snapshot.rows.size(); ++i) {
    const MenuRow& row = snapshot.rows[i];
    if (i != 0) out.push('\n');
    out.push(marker_of(row.kind));
    out.push('\t');
    append_field(out, row.label);
    out.push('\t');
    append_field(out, row.value);
  }
}

String rows_text(const MenuSnapshot& snapshot) {
  String text;
  rows_text(snapshot, text);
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
      // Adding rows before subtracting one avoids unsigned wrap-around: from row 0 of 5, (0 + 5 -
      // 1) % 5 selects row 4.
      if (rows != 0) page.selected = (page.selected + rows - 1) % rows;
      break;
    case MenuInput::Down:
      if (rows != 0) page.selected = (page.selected + 1) % rows;
      break;
    case MenuInput::PageUp:
      page.selected = saturating_sub(page.selected, kVisibleRows);
      break;
    case MenuInput::PageDown:
      // Page moves stop at the ends instead of wrapping: with ten visible, row 5 of 12 goes to row
      // 11.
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
    // Flipped before the event is made, so the event carries the new kind, not the one the user
    // saw when choosing.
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
  // The caller skips keys without an input, so they neither mark the menu changed nor reach
  // navigate.
  return MenuInput::None;
}

Optional<MenuEvent> navigate(Vec<MenuPage>& pages, MenuInput input) {
  if (input == MenuInput::Back) {
    // Popping the only page leaves the stack empty, which closes the menu; the caller must check
    // for that before the next input, because last() needs a page.
    pop_page(pages);
    return none;
  }
  if (input == MenuInput::Choose) return choose(pages.last());
  move_selection(pages.last(), input);
  return none;
}

}  // namespace drelk
