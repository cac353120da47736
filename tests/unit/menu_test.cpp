// The menu's model and its drawing: the clamp rule, snapshots and the rows
// text, and a Runtime's menu with a test page driving the bench's game UI.
#include <functional>
#include <string>
#include <vector>

#include "drelk/menu_runtime.h"
#include "testbench/game_ui.h"
#include "testbench/no_faults.h"
#include "testbench/simulated_game.h"
#include "tests/unit/linked.h"

using namespace drelk;
using testbench::MovieValue;
using Lines = std::vector<std::string>;

namespace {

// A test's form of a menu row in std strings. The defaults let a case give just the texts it cares
// about; rows_of makes library rows of them.
struct Row {
  std::string label;
  std::string value;
  std::string help;
  RowKind kind = RowKind::Entry;
};

// Callers pass temporaries such as numbered(25) and use the page afterwards, so the list must own
// copies of the texts.
Vec<MenuRow> rows_of(const std::vector<Row>& rows) {
  Vec<MenuRow> list;
  for (const Row& r : rows) {
    list.push(MenuRow{String::from(StringView(r.label.data(), r.label.size())),
                      String::from(StringView(r.value.data(), r.value.size())),
                      String::from(StringView(r.help.data(), r.help.size())), r.kind});
  }
  return list;
}

// n entry rows "row 0" to "row n-1", with help "help i".
std::vector<Row> numbered(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) rows.push_back({"row " + std::to_string(i), "", "help " + std::to_string(i)});
  return rows;
}

// Takes selection and scroll as given, without clamping, so a case can start from a state the
// clamp rule would not leave, such as row 12 selected at scroll 0. The tag 7 is what the tests
// expect to find again in a MenuEvent.
MenuPage page_of(const std::vector<Row>& rows, u64 selected = 0, u64 scroll = 0) {
  MenuPage page;
  page.title = String::from("T");
  page.rows = rows_of(rows);
  page.selected = selected;
  page.scroll = scroll;
  page.tag = 7;
  return page;
}

using MenuModel = Linked;

TEST_F(MenuModel, ClampRule) {
  struct Case {
    const char* what;
    int rows_before;
    u64 selected, scroll;
    int rows_after;
    u64 want_selected, want_scroll;
  };
  // The window is ten rows high. A selection past the end goes to the last row, and the scroll
  // moves just far enough to show it: row 12 at scroll 0 needs 12 - 9 = 3, and row 4 at scroll 10
  // needs 4. The scroll also stays at or below rows - 10, so 18 becomes 15 with 25 rows, and a
  // page of ten rows or fewer does not scroll.
  const Case cases[] = {
      {"same count keeps the selection and the scroll", 7, 5, 0, 7, 5, 0},
      {"fewer rows pull selection and scroll in", 25, 24, 15, 3, 2, 0},
      {"no rows", 7, 5, 0, 0, 0, 0},
      {"selection below the window", 25, 12, 0, 25, 12, 3},
      {"selection above the window", 25, 4, 10, 25, 4, 4},
      {"scroll at most rows - 10", 25, 20, 18, 25, 20, 15},
      {"a scrolled page that fits on screen", 25, 3, 2, 9, 3, 0},
  };
  for (const Case& c : cases) {
    MenuPage page = page_of(numbered(c.rows_before), c.selected, c.scroll);
    set_rows(page, rows_of(numbered(c.rows_after)));
    EXPECT_EQ(page.rows.size(), usize(c.rows_after)) << c.what;
    EXPECT_EQ(page.selected, c.want_selected) << c.what;
    EXPECT_EQ(page.scroll, c.want_scroll) << c.what;
  }
}

TEST_F(MenuModel, RowsTextHasAMarkerPerKindAndNoStraySeparators) {
  MenuPage page = page_of({{"Off", "", "h", RowKind::SwitchOff},
                           {"On", "", "", RowKind::SwitchOn},
                           {"Tab\there", "new\nline\r", "", RowKind::Entry},
                           {"Sub", "v", "", RowKind::Submenu}});
  // A row is its marker, label and value with tabs between them, and a newline stands between rows
  // but not after the last. Tabs, newlines and carriage returns inside a text would be taken for
  // these separators, so each becomes one space.
  EXPECT_EQ(str(rows_text(snapshot_of(page))), "0\tOff\t\n1\tOn\t\na\tTab here\tnew line \ns\tSub\tv");
  EXPECT_EQ(str(rows_text(snapshot_of(page_of({})))), "");
}

TEST_F(MenuModel, SnapshotHoldsTheVisibleWindow) {
  // With row 12 selected at scroll 3 the window holds rows 3 to 12. The highlight counts from the
  // window's top, 12 - 3 = 9, while the position counts from one over the whole page, 13 of 25.
  MenuSnapshot window = snapshot_of(page_of(numbered(25), 12, 3));
  EXPECT_EQ(window.rows_visible, 1);
  EXPECT_EQ(window.highlight, 9u);
  ASSERT_EQ(window.rows.size(), 10u);
  EXPECT_EQ(str(window.rows[0].label), "row 3");
  EXPECT_EQ(str(window.rows[9].label), "row 12");
  EXPECT_EQ(str(window.help), "help 12");
  EXPECT_EQ(window.position, 13u);
  EXPECT_EQ(window.total, 25u);
  EXPECT_EQ(str(window.title), "T");
  EXPECT_FALSE(window.search.has_value());

  MenuSnapshot empty = snapshot_of(page_of({}));
  EXPECT_EQ(empty.rows_visible, 0);
  // Positions start at one, so 0 is free to mean that no row is selected.
  EXPECT_EQ(empty.position, 0u);
  EXPECT_EQ(empty.total, 0u);
  EXPECT_EQ(str(empty.help), "");
}

// `shows` is the cheap form of comparing with a fresh snapshot; both must agree.
TEST_F(MenuModel, ShowsAgreesWithAFreshSnapshot) {
  struct Case {
    const char* what;
    std::function<void(MenuPage&)> change;
    bool still_shown;
  };
  // What counts is whether the snapshot holds the changed thing. It keeps the help of each visible
  // row, not just the selected one, so row 9's help matters. Row 20 and the page tag are not in
  // it. A row added below the window still changes the total from 25 to 26, and a search with
  // empty text differs from no search.
  const Case cases[] = {
      {"nothing", [](MenuPage&) {}, true},
      {"title", [](MenuPage& p) { p.title = String::from("U"); }, false},
      {"a visible label", [](MenuPage& p) { p.rows[4].label = String::from("x"); }, false},
      {"a visible value", [](MenuPage& p) { p.rows[4].value = String::from("x"); }, false},
      {"a visible row's help", [](MenuPage& p) { p.rows[9].help = String::from("x"); }, false},
      {"a visible kind", [](MenuPage& p) { p.rows[0].kind = RowKind::SwitchOn; }, false},
      {"a row below the window", [](MenuPage& p) { p.rows[20].label = String::from("x"); }, true},
      {"the selected row's help", [](MenuPage& p) { p.rows[2].help = String::from("x"); }, false},
      {"selection", [](MenuPage& p) { p.selected = 3; }, false},
      {"scroll and selection together", [](MenuPage& p) { p.scroll = 1, p.selected = 3; }, false},
      {"search", [](MenuPage& p) { p.search = String::from(""); }, false},
      {"a row added below", [](MenuPage& p) { p.rows.push(MenuRow{}); }, false},
      {"the page tag", [](MenuPage& p) { p.tag = 9; }, true},
  };
  for (const Case& c : cases) {
    // Taken from a separate but equal page, so a match has to come from the contents.
    MenuSnapshot before = snapshot_of(page_of(numbered(25), 2, 0));
    MenuPage page = page_of(numbered(25), 2, 0);
    c.change(page);
    EXPECT_EQ(snapshot_of(page) == before, c.still_shown) << c.what;
    EXPECT_EQ(shows(before, page), c.still_shown) << c.what;
  }
}

// An update brings a snapshot to what a fresh one of the page holds, and says
// whether the rows the rows text is made of changed.
TEST_F(MenuModel, UpdateSnapshotMatchesAFreshOneAndTellsARowChange) {
  struct Case {
    const char* what;
    std::function<void(MenuPage&)> change;
    bool rows_changed;
  };
  // True means that the rows text must be made again. Help, title, search and selection are not
  // part of that text, so changing them gives false although the snapshot itself is updated.
  // Scrolling by one shows rows 1 to 10 instead of 0 to 9 and gives true.
  const Case cases[] = {
      {"nothing", [](MenuPage&) {}, false},
      {"selection", [](MenuPage& p) { p.selected = 5; }, false},
      {"a visible row's help", [](MenuPage& p) { p.rows[4].help = String::from("new help"); }, false},
      {"title and search", [](MenuPage& p) { p.title = String::from("U"), p.search = String::from("s"); }, false},
      {"a visible label", [](MenuPage& p) { p.rows[4].label = String::from("x"); }, true},
      {"a visible value", [](MenuPage& p) { p.rows[9].value = String::from("on"); }, true},
      {"a visible kind", [](MenuPage& p) { p.rows[0].kind = RowKind::SwitchOn; }, true},
      {"a row below the window", [](MenuPage& p) { p.rows[20].label = String::from("x"); }, false},
      {"scroll", [](MenuPage& p) { p.scroll = 1, p.selected = 10; }, true},
      {"fewer rows", [](MenuPage& p) { set_rows(p, rows_of(numbered(3))); }, true},
      {"no rows", [](MenuPage& p) { set_rows(p, Vec<MenuRow>()); }, true},
  };
  for (const Case& c : cases) {
    MenuSnapshot snapshot = snapshot_of(page_of(numbered(25), 2, 0));
    MenuPage page = page_of(numbered(25), 2, 0);
    c.change(page);
    // The update runs inside this expectation; the two checks below look at the snapshot it
    // leaves.
    EXPECT_EQ(update_snapshot(snapshot, page), c.rows_changed) << c.what;
    EXPECT_TRUE(snapshot == snapshot_of(page)) << c.what;
    EXPECT_TRUE(shows(snapshot, page)) << c.what;
  }
  // The other direction: the snapshot held three rows and must grow to a full window of ten.
  MenuSnapshot grows = snapshot_of(page_of(numbered(3)));
  EXPECT_TRUE(update_snapshot(grows, page_of(numbered(25), 12, 3))) << "more rows";
  EXPECT_TRUE(grows == snapshot_of(page_of(numbered(25), 12, 3)));
}

TEST_F(MenuModel, UpdatingASnapshotAllocatesOnlyForMoreThanItHeld) {
  MenuPage page = page_of(numbered(25), 0, 0);
  MenuSnapshot snapshot = snapshot_of(page);
  String text;
  rows_text(snapshot, text);
  // Goes from the first row to the last. Setting the selection leaves the scroll where it was, so
  // clamp_selection must come before the update. The rows text is made again only when the update
  // reports a change, and into the same String so that its buffer is reused.
  auto walk_down = [&] {
    for (u64 selected = 0; selected < 25; ++selected) {
      page.selected = selected;
      clamp_selection(page);
      if (update_snapshot(snapshot, page)) rows_text(snapshot, text);
    }
  };
  walk_down();  // "row 10" is longer than "row 0": the texts grow once
  auto before = host.memory();
  walk_down();
  // The second walk also jumps from row 24 back to row 0, so the buffers must serve a shrinking
  // text as well as a growing one.
  EXPECT_EQ(host.memory().alloc_calls + host.memory().realloc_calls, before.alloc_calls + before.realloc_calls);
  EXPECT_EQ(str(text), str(rows_text(snapshot_of(page))));
  EXPECT_EQ(str(snapshot.help), "help 24");
}

// A Runtime with a menu whose page the test describes, on the bench's game.
class MenuRuntime : public Linked {
 protected:
  // Links the game first, then gives the menu two callbacks. They capture this and read the
  // members when they are called, so a test can change rows, rebuilt or the error flags between
  // two updates without installing anything again. The fixture must therefore stay where it is
  // while the menu is in use.
  MenuRuntime() {
    game.link(DRELK_LINK);
    MenuState& menu = runtime.menu.emplace();
    menu.object.build_page = PageBuilder::from([this](TickContext&) -> ErrorOr<MenuPage> {
      if (page_error) return ModError::failed("no page");
      MenuPage page = page_of(rows);
      page.title = String::from("Test");
      return page;
    });
    menu.object.handle_event =
        EventHandler::from([this](const MenuEvent& event, TickContext&, Vec<MenuPage>& pages) -> ErrorOr<void> {
          // The event is recorded and the rows are replaced before an error is returned, so a test
          // can see what reached the handler even when it fails.
          events.push_back(event);
          // The last page is the one on screen. With rebuilt empty the page is left alone, which
          // lets a test see what the menu itself did to a row.
          if (!pages.empty() && !rebuilt.empty()) set_rows(pages.last(), rows_of(rebuilt));
          if (event_error) return ModError::failed("handler says no");
          return {};
        });
  }

  void TearDown() override { EXPECT_TRUE(testbench::no_faults(game)); }

  MenuState& menu() { return *runtime.menu; }
  void toggle() { toggle_menu(runtime, now); }
  void update() { update_menu(runtime, ++now); }
  // One key and one update, so each press can cause a redraw of its own. A test that wants several
  // keys handled in one update pushes the events itself.
  void press(u8 code) {
    menu().events.push(MenuKeyEvent{code, 0});
    update();
  }

  std::vector<testbench::MovieCall> sets() const { return ui.movie_calls("root.drelk_set"); }
  std::vector<testbench::MovieCall> hides() const { return ui.movie_calls("root.drelk_hide"); }
  // Gives a call without arguments when nothing has been sent, so make sure a set has arrived
  // before indexing into args.
  testbench::MovieCall last_set() const {
    auto all = sets();
    return all.empty() ? testbench::MovieCall{} : all.back();
  }

  // Log messages since the last call.
  Lines fresh_log() {
    Lines fresh;
    auto lines = host.debug_lines();
    for (std::size_t i = seen_; i < lines.size(); ++i) {
      // Cuts the prefix and the stamp at the first "] ", so the expected texts do not depend on
      // the clock. A line without a stamp is kept whole.
      std::size_t close = lines[i].find("] ");
      fresh.push_back(close == std::string::npos ? lines[i] : lines[i].substr(close + 2));
    }
    // Moves past the lines just read, so calling fresh_log() and ignoring the result discards what
    // was logged so far.
    seen_ = lines.size();
    return fresh;
  }

  testbench::GameModule game;
  // Refers into game, so it has to be declared after it.
  testbench::GameUi& ui = game.ui();
  Runtime runtime;
  std::vector<Row> rows = numbered(7);
  std::vector<Row> rebuilt;  // the rows the handler sets, when any
  bool page_error = false;
  bool event_error = false;
  std::vector<MenuEvent> events;
  u64 now = 5000;

 private:
  std::size_t seen_ = 0;
};

const std::string kMovieLoaded = "menu: movie loaded", kOnScreen = "menu: on screen", kShown = "menu: shown";

TEST_F(MenuRuntime, OpensOnceAndSendsOnlyChanges) {
  toggle();
  update();
  EXPECT_EQ(fresh_log(), (Lines{kMovieLoaded, kOnScreen, kShown}));
  ASSERT_EQ(sets().size(), 1u);
  std::string rows_text = "a\trow 0\t\na\trow 1\t\na\trow 2\t\na\trow 3\t\na\trow 4\t\na\trow 5\t\na\trow 6\t";
  // The arguments in the order the movie gets them: title, search text or null, position and
  // total, rows text, highlight, help of the selected row. The other tests pick them out by these
  // indexes.
  EXPECT_EQ(sets()[0].args,
            (std::vector<MovieValue>{MovieValue::of("Test"), MovieValue::null(), MovieValue::of("1/7"),
                                     MovieValue::of(rows_text), MovieValue::integer(0), MovieValue::of("help 0")}));
  EXPECT_EQ(sets()[0].movie, "drelk_menu");

  auto before = host.memory();
  for (int i = 0; i < 20; ++i) update();
  EXPECT_EQ(host.memory().alloc_calls, before.alloc_calls) << "an unchanged open menu allocates nothing";
  EXPECT_EQ(sets().size(), 1u);
  press(key::Down);
  press(key::Left);  // no input
  update();
  // Down is the one change here. Left and the plain update after it send nothing.
  EXPECT_EQ(sets().size(), 2u);
  EXPECT_EQ(last_set().args[2], MovieValue::of("2/7"));
  EXPECT_TRUE(fresh_log().empty());
}

TEST_F(MenuRuntime, ANavigationPressRedrawsWithoutAllocating) {
  rows = numbered(25);
  toggle();
  update();
  for (int i = 0; i < 25; ++i) press(key::Down);  // once round: the buffers grow to what this page needs
  auto before = host.memory();
  // 21 presses from row 0 reach row 21 with rows 12 to 21 in view. Page up takes ten off and lands
  // on row 11, just above that window, so the scroll becomes 11 and the highlight 0.
  for (int i = 0; i < 21; ++i) press(key::Down);
  press(key::PageUp);
  EXPECT_EQ(host.memory().alloc_calls + host.memory().realloc_calls, before.alloc_calls + before.realloc_calls);
  EXPECT_EQ(host.memory().free_calls, before.free_calls);
  // One set for the opening, 25 for the first round and 22 for the presses after it.
  ASSERT_EQ(sets().size(), 48u) << "each press redrew once";
  EXPECT_EQ(last_set().args[2], MovieValue::of("12/25"));
  EXPECT_EQ(last_set().args[3].text.substr(0, last_set().args[3].text.find('\n')), "a\trow 11\t");
  EXPECT_EQ(last_set().args[4], MovieValue::integer(0));
  EXPECT_EQ(last_set().args[5], MovieValue::of("help 11"));
}

TEST_F(MenuRuntime, AChangeTheMovieWasNotReadyForIsSentOnceItIs) {
  toggle();
  update();
  fresh_log();
  ui.set_root_object(testbench::GameUi::RootObject::Missing);
  // The selection moves at once, but the movie cannot be called. The change must stay marked as
  // unsent through this update and the next, or the movie would go on showing row 0.
  press(key::Down);
  update();
  EXPECT_EQ(sets().size(), 1u);
  ui.set_root_object(testbench::GameUi::RootObject::Present);
  // No key is pressed here: the waiting change alone causes the set.
  update();
  ASSERT_EQ(sets().size(), 2u);
  EXPECT_EQ(last_set().args[2], MovieValue::of("2/7"));
  EXPECT_EQ(last_set().args[5], MovieValue::of("help 1"));
  update();
  EXPECT_EQ(sets().size(), 2u);
  EXPECT_TRUE(fresh_log().empty()) << "the menu was shown all along";
}

TEST_F(MenuRuntime, NavigationKeys) {
  struct Case {
    const char* what;
    int rows;
    std::vector<u8> keys;
    u64 selected, scroll;
  };
  // Single steps wrap at both ends, while page keys move ten rows and stop at the first or last
  // row. In "down scrolls", Up goes from row 0 to row 24, the first Down wraps back to row 0 and
  // the other ten reach row 10, which needs scroll 1.
  const Case cases[] = {
      {"down wraps", 7, {key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down}, 0, 0},
      {"up wraps", 7, {key::Up}, 6, 0},
      {"numpad 8 and 2", 7, {key::Numpad2, key::Numpad2, key::Numpad8}, 1, 0},
      {"page down from row 2", 7, {key::Down, key::Down, key::PageDown}, 6, 0},
      {"page up stops at the first row", 7, {key::Down, key::Down, key::PageUp}, 0, 0},
      {"down scrolls",
       25,
       {key::Up, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down, key::Down,
        key::Down, key::Down},
       10,
       1},
      {"up wraps to the bottom window", 25, {key::Up}, 24, 15},
      {"keys without an input", 7, {key::Left, key::Right, key::A, key::Space, key::Tab}, 0, 0},
      {"no rows", 0, {key::Down, key::Up, key::PageDown, key::PageUp, key::Enter}, 0, 0},
  };
  for (const Case& c : cases) {
    rows = numbered(c.rows);
    // Toggling an open menu would close it. With the pages of the case before dropped, toggle()
    // opens the menu and builds a page from the new rows.
    drop_pages(menu().pages);
    toggle();
    for (u8 k : c.keys) menu().events.push(MenuKeyEvent{k, 0});
    update();
    ASSERT_TRUE(menu().is_open()) << c.what;
    EXPECT_EQ(menu().pages.last().selected, c.selected) << c.what;
    EXPECT_EQ(menu().pages.last().scroll, c.scroll) << c.what;
    // The highlight counts from the top of the window; a page without rows sends -1.
    EXPECT_EQ(last_set().args[4], MovieValue::integer(c.rows == 0 ? -1 : int(c.selected - c.scroll))) << c.what;
  }
  // Moving the selection is the menu's own work, and Enter on a page without rows chooses nothing,
  // so the handler hears of none of it.
  EXPECT_TRUE(events.empty());
}

TEST_F(MenuRuntime, PageDownOnTwentyFiveRows) {
  rows = numbered(25);
  toggle();
  update();
  struct Step {
    u8 key;
    std::string counter;
    int highlight;
    std::string first_line;
  };
  // Going down, the selection ends on the window's last line: row 10 at scroll 1, row 20 at scroll
  // 11, then row 24 at scroll 15, because 30 is past the end. Going up it lands on the first line:
  // row 14 lies above scroll 15, so the scroll becomes 14, then 4, then 0.
  const Step steps[] = {
      {key::PageDown, "11/25", 9, "a\trow 1\t"},  {key::PageDown, "21/25", 9, "a\trow 11\t"},
      {key::PageDown, "25/25", 9, "a\trow 15\t"}, {key::PageUp, "15/25", 0, "a\trow 14\t"},
      {key::PageUp, "5/25", 0, "a\trow 4\t"},     {key::PageUp, "1/25", 0, "a\trow 0\t"},
  };
  for (const Step& step : steps) {
    press(step.key);
    testbench::MovieCall call = last_set();
    ASSERT_EQ(call.args.size(), 6u);
    EXPECT_EQ(call.args[2], MovieValue::of(step.counter));
    EXPECT_EQ(call.args[4], MovieValue::integer(step.highlight)) << step.counter;
    EXPECT_EQ(call.args[3].text.substr(0, call.args[3].text.find('\n')), step.first_line) << step.counter;
    // Nine newlines separate ten rows, since none follows the last.
    EXPECT_EQ(std::count(call.args[3].text.begin(), call.args[3].text.end(), '\n'), 9) << "ten lines";
  }
  EXPECT_EQ(sets().size(), 7u);
}

TEST_F(MenuRuntime, LabelsAndValuesWithSeparatorsArriveWithSpaces) {
  rows = {{"Label\twith tab", "v\r\n", "help\tkeeps its tab"}};
  toggle();
  update();
  ASSERT_EQ(sets().size(), 1u);
  EXPECT_EQ(sets()[0].args[3], MovieValue::of("a\tLabel with tab\tv  "));
  // The help is an argument of its own with nothing to separate, so its tab may stay.
  EXPECT_EQ(sets()[0].args[5], MovieValue::of("help\tkeeps its tab"));
}

TEST_F(MenuRuntime, ChoosingReachesTheHandlerAndTheRedrawFollows) {
  rows = {{"Entry", "1", ""}, {"Switch", "", "", RowKind::SwitchOff}};
  toggle();
  update();
  // Set before the press because the handler puts these rows in while Enter is handled, and the
  // redraw in the same update must already show them.
  rebuilt = {{"Entry", "2", ""}, {"Switch", "", "", RowKind::SwitchOff}};
  press(key::Enter);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, MenuEvent::Kind::Chosen);
  EXPECT_EQ(events[0].row, 0u);
  EXPECT_EQ(events[0].page_tag, 7u);
  EXPECT_EQ(last_set().args[3], MovieValue::of("a\tEntry\t2\n0\tSwitch\t"));

  // From here on the handler leaves the rows alone, so the changed marker comes from the menu
  // flipping the switch itself.
  rebuilt.clear();
  press(key::Down);
  press(key::Numpad5);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, MenuEvent::Kind::Switched);
  EXPECT_EQ(events[1].row, 1u);
  EXPECT_EQ(events[1].new_state, 1);
  EXPECT_EQ(last_set().args[3], MovieValue::of("a\tEntry\t2\n1\tSwitch\t"));
  press(key::Enter);
  EXPECT_EQ(events[2].new_state, 0);
  EXPECT_EQ(last_set().args[3], MovieValue::of("a\tEntry\t2\n0\tSwitch\t"));

  event_error = true;
  fresh_log();
  press(key::Enter);
  // The handler's error is logged and goes no further: the menu stays open and the redraw still
  // takes place.
  EXPECT_EQ(fresh_log(), Lines{"menu: failed: handler says no"});
  EXPECT_EQ(last_set().args[3], MovieValue::of("a\tEntry\t2\n1\tSwitch\t")) << "the switch flipped before the event";
}

TEST_F(MenuRuntime, BackPopsThePageAndTheLastOneHides) {
  toggle();
  update();
  MenuPage second = page_of({{"deeper", "", ""}});
  // Pushed straight onto the stack, as a handler would do through its pages argument. The menu
  // shows the last page, so the title becomes "T".
  push_page(menu().pages, std::move(second));
  update();
  EXPECT_EQ(last_set().args[0], MovieValue::of("T"));
  press(key::Escape);
  EXPECT_EQ(last_set().args[0], MovieValue::of("Test"));
  EXPECT_TRUE(hides().empty());
  // Numpad 0 goes back just as Escape does. Both keys are handled in one update, and the first
  // removes the last page, so Enter finds none to act on.
  menu().events.push(MenuKeyEvent{key::Numpad0, 0});
  menu().events.push(MenuKeyEvent{key::Enter, 0});  // dropped: the menu is closed
  update();
  EXPECT_FALSE(menu().is_open());
  EXPECT_EQ(hides().size(), 1u);
  EXPECT_TRUE(events.empty());
  for (int i = 0; i < 5; ++i) update();
  EXPECT_EQ(hides().size(), 1u);
  // The opening, the deeper page and the return to the first one; closing sends a hide instead of
  // a set.
  EXPECT_EQ(sets().size(), 3u);

  toggle();
  update();
  // The first three lines are from the first opening. Opening again adds just "shown", because the
  // movie stays loaded and on screen while the menu is hidden.
  EXPECT_EQ(fresh_log(), (Lines{kMovieLoaded, kOnScreen, kShown, kShown}));
  EXPECT_EQ(ui.movies().size(), 1u) << "loaded once";
  EXPECT_EQ(game.calls("show display").size(), 1u);
}

TEST_F(MenuRuntime, WaitsForTheMovieToBeReady) {
  ui.set_ready_on_build(false);
  toggle();
  update();
  // A second update while the movie is not ready must wait quietly, neither loading it again nor
  // logging.
  update();
  EXPECT_EQ(fresh_log(), Lines{kMovieLoaded});
  EXPECT_TRUE(ui.movie_calls().empty());
  ui.make_ready();
  update();
  EXPECT_EQ(fresh_log(), (Lines{kOnScreen, kShown}));
  EXPECT_EQ(sets().size(), 1u);
}

TEST_F(MenuRuntime, ClosedBeforeTheMovieWasShownSendsNothing) {
  ui.set_ready_on_build(false);
  toggle();
  update();
  toggle();
  update();
  ui.make_ready();
  update();
  // This covers the hide as well: a menu that was not yet shown has nothing to hide.
  EXPECT_TRUE(ui.movie_calls().empty());
  EXPECT_EQ(fresh_log(), Lines{kMovieLoaded});
}

TEST_F(MenuRuntime, AnUpdateTheMovieDidNotTakeIsNotSentAgain) {
  // The bench records a refused call, so sets() counts it. The menu treats the update as sent, and
  // the page goes out again once it changes. When the root object is missing no call is made, and
  // the menu keeps trying.
  ui.refuse_calls(true);
  toggle();
  update();
  update();
  EXPECT_EQ(fresh_log(), (Lines{kMovieLoaded, kOnScreen, "menu: the movie didn't take the update"}));
  EXPECT_EQ(sets().size(), 1u);
  ui.refuse_calls(false);
  press(key::Down);
  EXPECT_EQ(sets().size(), 2u);
  EXPECT_TRUE(fresh_log().empty()) << "the menu counted as shown already";
}

TEST_F(MenuRuntime, AnUpdateTheMovieWasNotReadyForIsSentAgain) {
  ui.set_root_object(testbench::GameUi::RootObject::Missing);
  toggle();
  update();
  update();
  EXPECT_EQ(fresh_log(), (Lines{kMovieLoaded, kOnScreen}));
  EXPECT_TRUE(ui.movie_calls().empty());
  ui.set_root_object(testbench::GameUi::RootObject::Present);
  update();
  update();
  EXPECT_EQ(sets().size(), 1u);
  EXPECT_EQ(fresh_log(), Lines{kShown});
}

TEST_F(MenuRuntime, AMovieThatCantBeShownClosesTheMenuForGood) {
  struct Case {
    const char* what;
    std::function<void(testbench::GameUi&)> arrange;
    Lines log;
  };
  const Case cases[] = {
      {"load",
       [](testbench::GameUi& u) { u.set_loader_up(false); },
       {"menu: can't be shown: the game's movie loader isn't up yet"}},
      {"show",
       [](testbench::GameUi& u) { u.fail_allocations_of(208); },
       {kMovieLoaded, "menu: can't be shown: out of memory"}},
  };
  for (const Case& c : cases) {
    testbench::GameModule fresh;
    // Replaces the fixture's game in the link, so this case starts with no movie loaded and its
    // calls are counted on their own.
    fresh.link(DRELK_LINK);
    Runtime other;
    other.menu.emplace().object.build_page =
        PageBuilder::from([](TickContext&) -> ErrorOr<MenuPage> { return page_of(numbered(3)); });
    c.arrange(fresh.ui());
    // Drops the lines of the case before.
    fresh_log();
    toggle_menu(other, 1);
    update_menu(other, 1);
    EXPECT_EQ(fresh_log(), c.log) << c.what;
    EXPECT_FALSE(other.menu->is_open()) << c.what;
    EXPECT_TRUE(other.menu->unavailable) << c.what;
    // Forgets the calls of the failed attempt, so the counts below cover the two later toggles
    // alone.
    fresh.clear_calls();
    // The unavailable flag outlasts the failure: a later toggle neither loads nor shows anything,
    // but logs one line and puts up one notice, so two rounds make two calls.
    for (int i = 0; i < 2; ++i) {
      toggle_menu(other, 2);
      update_menu(other, 2);
      EXPECT_EQ(fresh_log(), Lines{"menu: not opened, it can't be shown (see the earlier `menu:` line)"}) << c.what;
    }
    EXPECT_FALSE(other.menu->is_open()) << c.what;
    EXPECT_EQ(fresh.notices(), (std::vector<std::string>(2, "DRelk: the menu can't be shown in this game build")))
        << c.what;
    EXPECT_EQ(fresh.calls().size(), 2u) << c.what << ": nothing but the two notices";
    EXPECT_TRUE(fresh.ui().movie_calls().empty()) << c.what;
    EXPECT_TRUE(testbench::no_faults(fresh)) << c.what;
  }
}

TEST_F(MenuRuntime, APageThatCantBeBuiltLeavesTheMenuClosed) {
  page_error = true;
  toggle();
  update();
  EXPECT_EQ(fresh_log(), Lines{"menu: can't open: failed: no page"});
  EXPECT_FALSE(menu().is_open());
  // A page that fails to build says nothing about the movie, so the menu is not marked
  // unavailable. The page is built before the game is touched, hence no calls at all.
  EXPECT_FALSE(menu().unavailable);
  EXPECT_TRUE(game.calls().empty());
}

TEST_F(MenuRuntime, TheMovieIsNamedAfterTheModWhenTheHostRunsSeveral) {
  struct Case {
    u32 mod_count;
    u16 mod_index;
    std::string name;
    u32 scene_id;
  };
  // The index is added to the name as soon as there is more than one mod, even for index 0. The
  // scene id is a base plus the index, so index 2 turns the final 4B into 4D and two mods do not
  // share a scene.
  const Case cases[] = {
      {1, 0, "drelk_menu", 0x44524C4B},
      {2, 0, "drelk_menu_0", 0x44524C4B},
      {3, 2, "drelk_menu_2", 0x44524C4D},
  };
  for (const Case& c : cases) {
    testbench::GameModule fresh;
    fresh.link(DRELK_LINK);
    Runtime other;
    other.mod_count = c.mod_count;
    other.mod_index = c.mod_index;
    other.menu.emplace().object.build_page =
        PageBuilder::from([](TickContext&) -> ErrorOr<MenuPage> { return page_of(numbered(1)); });
    toggle_menu(other, 1);
    update_menu(other, 1);
    ASSERT_EQ(fresh.ui().movies().size(), 1u) << c.name;
    EXPECT_EQ(fresh.ui().movies()[0].name, c.name);
    EXPECT_EQ(fresh.ui().movies()[0].scene_id, c.scene_id) << c.name;
    EXPECT_EQ(fresh.ui().movie_calls().size(), 1u) << c.name;
  }
}

}  // namespace
