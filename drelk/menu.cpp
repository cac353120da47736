#include "menu.h"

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

MenuSnapshot snapshot_of(const MenuPage& page) {
  MenuSnapshot snapshot;
  u64 end = min(page.scroll + kVisibleRows, u64(page.rows.size()));
  for (u64 i = page.scroll; i < end; ++i) snapshot.rows.push(page.rows[i]);
  snapshot.rows_visible = snapshot.rows.empty() ? 0 : 1;
  snapshot.highlight = page.selected - page.scroll;
  snapshot.title = page.title;
  if (page.selected < page.rows.size()) snapshot.help = page.rows[page.selected].help;
  snapshot.search = page.search;
  snapshot.position = page.rows.empty() ? 0 : page.selected + 1;
  snapshot.total = page.rows.size();
  return snapshot;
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

}  // namespace drelk
