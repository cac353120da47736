// Whole sessions with the mod's menu: the hotkey opens the mod's page, keys
// move and choose, while it is open only the menu action runs, the movie in
// the bench's game UI receives the updates, and a movie that can't be shown
// closes the menu for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "testbench/family.h"
#include "testbench/game_ui.h"
#include "testbench/no_faults.h"
#include "testbench/session.h"
#include "tests/menu_texts.h"

namespace {

using testbench::MovieCall;
using testbench::MovieValue;
using testbench::Session;
using Lines = std::vector<std::string>;
using Values = std::vector<MovieValue>;

const std::vector<std::uint8_t> kMenu = Session::virtual_keys("Ctrl+Shift+F9");
const std::vector<std::uint8_t> kRestoreDefaults = Session::virtual_keys("Ctrl+Shift+F8");
const std::string kSettingsOff = "Brantel: peds=0m, cars=0m, traffic cap=false";
constexpr std::uint32_t kFirstScene = 0x44524C4B;

const std::string kMovieLoaded = "menu: movie loaded", kOnScreen = "menu: on screen", kShown = "menu: shown";
const std::string kNotOpened = "menu: not opened, it can't be shown (see the earlier `menu:` line)";
const std::string kNotice = "DRelk: the menu can't be shown in this game build";

// The mod's page as it opens in a fresh game, line by line: "a" for an entry
// or a switch's state ("0" off, "1" on), the label and the value.
const Lines kFreshRows = [] {
  Lines rows;
  for (const menu_texts::ExpectedRow& row : menu_texts::kBrantelPage) {
    rows.push_back(std::string(row.is_switch ? "0" : "a") + "\t" + row.label + "\t" + row.value);
  }
  return rows;
}();

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// What "root.drelk_set" receives for the mod's page with `selected` highlighted.
Values page_update(int selected, const Lines& rows = kFreshRows) {
  return {MovieValue::of("Brantel"),
          MovieValue::null(),
          MovieValue::of(std::to_string(selected + 1) + "/7"),
          MovieValue::of(joined(rows)),
          MovieValue::integer(selected),
          MovieValue::of(menu_texts::kBrantelPage[selected].help)};
}

int count(const Lines& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class MenuSession : public ::testing::Test {
 protected:
  MenuSession() {
    s.game.spawn_player();
    s.link();
    s.frame();  // start-up
    s.fresh_log();
  }

  void TearDown() override { EXPECT_TRUE(testbench::no_faults(s.game)); }

  std::vector<MovieCall> sets() const { return ui.movie_calls("root.drelk_set"); }
  std::vector<MovieCall> hides() const { return ui.movie_calls("root.drelk_hide"); }
  Values last_set() const { return sets().empty() ? Values{} : sets().back().args; }

  Session s;
  testbench::GameUi& ui = s.game.ui();
};

TEST_F(MenuSession, TheHotkeyOpensTheModsPageWithOneUpdate) {
  s.tap(kMenu);
  s.play(1000);
  ASSERT_EQ(ui.movie_calls().size(), 1u);
  EXPECT_EQ(sets().at(0).movie, "drelk_menu");
  EXPECT_EQ(sets().at(0).args, page_update(0));
  EXPECT_EQ(s.fresh_log(), (Lines{kMovieLoaded, kOnScreen, kShown}));
  ASSERT_EQ(ui.movies().size(), 1u);
  EXPECT_EQ(ui.movies()[0].scene_id, kFirstScene);
  EXPECT_TRUE(ui.movies()[0].on_screen);
}

TEST_F(MenuSession, UpAndDownWrapOnTheSevenRows) {
  s.tap(kMenu);
  const struct {
    const char* key;
    int selected;
  } steps[] = {{"Up", 6}, {"Down", 0}, {"Down", 1}, {"Up", 0}, {"Up", 6}, {"Up", 5}};
  std::size_t sent = 1;
  for (const auto& step : steps) {
    s.tap(step.key);
    s.play(100);
    EXPECT_EQ(sets().size(), ++sent) << "one update per move";
    EXPECT_EQ(last_set(), page_update(step.selected));
  }
}

TEST_F(MenuSession, MehrFpsAppliesThePresetAndTheMenuRedraws) {
  s.tap(kMenu);
  s.tap("Down");
  s.tap("Enter");
  s.play(100);
  EXPECT_EQ(count(s.log(), "Brantel: peds=85m, cars=130m, traffic cap=true"), 1);
  EXPECT_TRUE(s.game.traffic_cap().has_value());
  Lines rows = kFreshRows;
  rows[2] = "a\tEntfernte Passanten\tAb 85 m";
  rows[3] = "a\tEntfernte Autos\tAb 130 m";
  rows[4] = "1\tWeniger neue Autos\t";
  EXPECT_EQ(sets().size(), 3u);
  EXPECT_EQ(last_set(), page_update(1, rows));
}

TEST_F(MenuSession, TheSwitchRowToggles) {
  s.tap(kMenu);
  for (int i = 0; i < 4; ++i) s.tap("Down");
  Lines rows = kFreshRows;
  for (const char* state : {"1", "0", "1"}) {
    s.tap("Enter");
    rows[4] = std::string(state) + "\tWeniger neue Autos\t";
    EXPECT_EQ(last_set(), page_update(4, rows)) << state;
    EXPECT_EQ(s.fresh_log().back(),
              std::string("Brantel: peds=0m, cars=0m, traffic cap=") + (*state == '1' ? "true" : "false"));
    EXPECT_EQ(s.game.traffic_cap().has_value(), *state == '1');
  }
}

TEST_F(MenuSession, EscapeOnTheOnlyPageClosesTheMenu) {
  s.tap(kMenu);
  s.tap("Escape");
  s.play(500);
  s.tap("Down");
  s.tap("Enter");
  ASSERT_EQ(hides().size(), 1u);
  EXPECT_EQ(hides()[0].args, Values{});
  EXPECT_EQ(sets().size(), 1u);
  EXPECT_EQ(count(s.log(), kSettingsOff), 0) << "Enter went nowhere";

  s.tap(kMenu);
  EXPECT_EQ(sets().size(), 2u);
  EXPECT_EQ(last_set(), page_update(0)) << "a new page from the page builder";
  EXPECT_EQ(s.fresh_log(), (Lines{kMovieLoaded, kOnScreen, kShown, kShown}));
  EXPECT_EQ(ui.movies().size(), 1u);
}

// While the menu is open only the menu action runs: another action's hotkey
// and its name queued by another thread are dropped, not kept for later (the
// names with a log line, for their callers were told they were queued); the
// menu's own hotkey and name close it. Once it is closed the others run again.
TEST_F(MenuSession, WhileItIsOpenOnlyTheMenuActionRuns) {
  auto queue = [this](const char* name, int times) {
    for (int i = 0; i < times; ++i) EXPECT_EQ(s.library->queue_action(name), 0) << name;
  };
  struct Case {
    const char* what;
    std::function<void()> press;
    Lines log_while_open;
    bool closes;
  };
  const Case cases[] = {
      {"another action's hotkey", [&] { s.tap(kRestoreDefaults); }, {}, false},
      {"another action's name, queued three times",
       [&] { queue("restore_defaults", 3); },
       {"action `restore_defaults` not run: the menu is open", "2 more queued name(s) not run: the menu is open"},
       false},
      {"the menu's hotkey", [&] { s.tap(kMenu); }, {}, true},
      {"the menu's name", [&] { queue("menu", 1); }, {}, true},
  };
  std::size_t opened = 0;
  for (const Case& c : cases) {
    s.tap(kMenu);
    ASSERT_EQ(sets().size(), ++opened) << c.what << ": the menu opens";
    s.fresh_log();
    std::size_t hidden = hides().size();
    c.press();
    s.play(100);
    EXPECT_EQ(s.fresh_log(), c.log_while_open) << c.what;
    EXPECT_EQ(hides().size(), hidden + (c.closes ? 1 : 0)) << c.what;
    if (c.closes) continue;
    s.tap(kMenu);  // closed again
    s.play(200);
    EXPECT_EQ(hides().size(), hidden + 1) << c.what;
    EXPECT_TRUE(s.fresh_log().empty()) << c.what << ": dropped, not kept for later";
    c.press();
    s.play(100);
    EXPECT_EQ(s.fresh_log(), Lines{kSettingsOff}) << c.what << ": runs with the menu closed";
  }
}

TEST_F(MenuSession, AMovieThatCantBeLoadedIsReportedOnceAndThePressesAfterwards) {
  ui.set_up(false);
  s.tap(kMenu);
  s.play(200);
  EXPECT_EQ(s.fresh_log(), Lines{"menu: can't be shown: the game's UI isn't up yet"});
  ui.set_up(true);  // too late: the menu stays unavailable until the library is unloaded
  s.game.clear_calls();
  for (int press = 1; press <= 3; ++press) {
    s.tap(kMenu);
    EXPECT_EQ(s.fresh_log(), Lines{kNotOpened}) << press;
    EXPECT_EQ(s.game.notices(), Lines(press, kNotice));
  }
  EXPECT_TRUE(s.game.calls("scene lookup").empty());
  EXPECT_TRUE(ui.movie_calls().empty());
  EXPECT_TRUE(ui.movies().empty());
}

TEST_F(MenuSession, ATakenSceneIdGivesTheRetryName) {
  ui.take_scene(kFirstScene);
  s.tap(kMenu);
  ASSERT_EQ(ui.movies().size(), 1u);
  EXPECT_EQ(ui.movies()[0].name, "drelk_menu_r1");
  EXPECT_EQ(ui.movies()[0].scene_id, kFirstScene + 0x10000);
  EXPECT_EQ(ui.scene_ids(), (std::set<std::uint32_t>{kFirstScene, kFirstScene + 0x10000}));
  EXPECT_EQ(sets().size(), 1u);
}

TEST_F(MenuSession, UnloadWithTheMenuOpenHidesIt) {
  s.tap(kMenu);
  s.tap("Down");
  s.fresh_log();
  EXPECT_EQ(s.library->unload(), 0);
  EXPECT_EQ(hides().size(), 1u);
  EXPECT_EQ(s.fresh_log(),
            (Lines{"unloading: a hot-reload host stops this copy of the mod", kSettingsOff, "unloaded"}));
  s.tap(kMenu);
  s.play(200);
  EXPECT_EQ(ui.movie_calls().size(), 3u) << "nothing after the hide";
  EXPECT_FALSE(ui.locked());
}

TEST_F(MenuSession, UnloadWithTheMenuClosedCallsNothing) {
  s.tap(kMenu);
  s.tap("Escape");
  EXPECT_EQ(s.library->unload(), 0);
  EXPECT_EQ(hides().size(), 1u);
  EXPECT_EQ(ui.movie_calls().size(), 2u);
}

// Two copies of the framework in one game: each loads its own movie under its
// own name and scene id, and each talks only to its own movie.
TEST(MenuFamily, ASecondCopyGetsTheNextSceneIdAndLeavesTheFirstAlone) {
  testbench::Family family;
  family.game.spawn_player();
  testbench::LibraryCopy& first = family.load(0, 2);
  testbench::LibraryCopy& second = family.load(1, 2);
  auto frame_both = [&] {
    family.advance(16);
    family.frame(first);
    family.frame(second);
  };
  frame_both();  // start-up of both
  for (std::uint8_t k : kMenu) family.game.set_game_key(k, true);
  frame_both();
  for (std::uint8_t k : kMenu) family.game.set_game_key(k, false);
  frame_both();

  testbench::GameUi& ui = family.game.ui();
  ASSERT_EQ(ui.movies().size(), 2u);
  EXPECT_EQ(ui.movies()[0].name, "drelk_menu_0");
  EXPECT_EQ(ui.movies()[0].scene_id, kFirstScene);
  EXPECT_EQ(ui.movies()[1].name, "drelk_menu_1");
  EXPECT_EQ(ui.movies()[1].scene_id, kFirstScene + 1);
  EXPECT_EQ(ui.scene_ids(), (std::set<std::uint32_t>{kFirstScene, kFirstScene + 1}));

  // The second copy closes its menu; the first copy's movie hears nothing of it.
  family.game.set_game_key(Session::virtual_key("Escape"), true);
  family.advance(16);
  family.frame(second);
  std::vector<std::string> movies_called;
  for (const MovieCall& call : ui.movie_calls()) movies_called.push_back(call.movie + " " + call.path);
  EXPECT_EQ(movies_called,
            (Lines{"drelk_menu_0 root.drelk_set", "drelk_menu_1 root.drelk_set", "drelk_menu_1 root.drelk_hide"}));
  EXPECT_TRUE(ui.movies()[0].on_screen);
  EXPECT_TRUE(testbench::no_faults(family.game));
}

}  // namespace
