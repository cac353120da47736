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

}  // namespace drelk
