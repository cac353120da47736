// The players' guide (release/README-players.md) answers five questions:
// how to install the mod, how to start in "Mehr FPS", how to get the English
// menu, how to move the menu to another key, and where the log is. Each
// answer is taken from the guide itself (its settings snippets, its log
// lines, its file names) and played on the bench, so that the guide and the
// mod cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "testbench/game_ui.h"
#include "testbench/session.h"
#include "tests/menu_texts.h"
#include "tests/package/release_files.h"

namespace {

using testbench::Session;
using Lines = std::vector<std::string>;

const std::string kGuide = release_file("README-players.md");

// The lines of the fenced block after the guide's mark "<!-- players-guide: FILE NAME -->".
struct Snippet {
  std::string file;
  std::string text;
};

Snippet snippet(const std::string& name) {
  std::istringstream in(kGuide);
  const std::string open = "<!-- players-guide: ", close = " " + name + " -->";
  Snippet found;
  bool marked = false, inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!marked && line.starts_with(open) && line.ends_with(close)) {
      marked = true;
      found.file = line.substr(open.size(), line.size() - open.size() - close.size());
    } else if (marked && line.starts_with("```")) {
      if (inside) return found;
      inside = true;
    } else if (inside) {
      found.text += line + "\n";
    }
  }
  ADD_FAILURE() << "the guide has no snippet " << name;
  return found;
}

// Where a settings snippet's file goes, as the guide says: settings.toml in
// the mod's folder.
std::string place_of(const std::string& file) {
  EXPECT_EQ(file, "settings.toml");
  EXPECT_NE(kGuide.find("`mods\\drelk_brantel\\settings.toml`"), std::string::npos);
  return "mods/drelk_brantel/" + file;
}

// A game with a player and the snippet `name` in its file, after start-up and the first tick.
struct Played {
  explicit Played(const std::string& name = "") {
    s.game.spawn_player();
    if (!name.empty()) {
      Snippet given = snippet(name);
      s.host.write_game_file(place_of(given.file), given.text);
    }
    s.link();
    s.frame();
    s.advance(16);
    s.frame();
  }

  bool logged(const std::string& line) const {
    Lines log = s.log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  // The menu's rows after `keys` open it, none when it did not open.
  std::string rows_after(const char* keys) {
    s.tap(keys);
    s.play(100);
    std::vector<testbench::MovieCall> sets = s.game.ui().movie_calls("root.drelk_set");
    return sets.empty() ? "" : sets.back().args.at(3).text;
  }

  Session s;
};

TEST(PlayersGuide, InstalledTheModLogsTheLinesTheGuideShows) {
  std::istringstream block(snippet("first-lines").text);
  Lines shown;
  for (std::string line; std::getline(block, line);) shown.push_back(line.substr(line.find("] ") + 2));
  ASSERT_FALSE(shown.empty());
  Played played;
  Lines log = played.s.log();
  log.resize(std::min(log.size(), shown.size()));
  EXPECT_EQ(log, shown);
}

TEST(PlayersGuide, TheMehrFpsSnippetStartsInMehrFps) {
  Played played("more-fps");
  EXPECT_TRUE(played.logged("Brantel: peds=85m, cars=130m, traffic cap=true"));
  EXPECT_EQ(played.s.game.traffic_cap(), 0.65f);
  EXPECT_EQ(played.s.game.parked_cap(), 0.5f);
  std::string rows = played.rows_after("Ctrl+Shift+F9");
  for (const char* row : {"a\tEntfernte Passanten\tAb 85 m", "a\tEntfernte Autos\tAb 130 m", "1\tWeniger neue Autos\t"})
    EXPECT_NE(rows.find(row), std::string::npos) << row << " in\n" << rows;
}

TEST(PlayersGuide, TheEnglishSnippetGivesTheEnglishMenu) {
  Played played("english");
  std::string rows = played.rows_after("Ctrl+Shift+F9");
  for (const menu_texts::ExpectedRow& row : menu_texts::kBrantelPageEnglish) {
    EXPECT_NE(rows.find(row.label), std::string::npos) << row.label << " in\n" << rows;
    EXPECT_NE(kGuide.find(std::string("\"") + row.label + "\""), std::string::npos) << "the guide names " << row.label;
  }
  EXPECT_EQ(rows.find("Ausgewogen"), std::string::npos);
}

TEST(PlayersGuide, TheMenuKeySnippetMovesTheMenuToF7) {
  Played played("menu-key");
  EXPECT_TRUE(played.logged("action `menu` on F7"));
  EXPECT_EQ(played.rows_after("Ctrl+Shift+F9"), "") << "the old key opens nothing";
  EXPECT_NE(played.rows_after("F7"), "");
}

// The guide's section "The log" names the file for one mod and for several.
TEST(PlayersGuide, TheLogIsWhereTheGuideSaysItIs) {
  const std::string section = kGuide.substr(kGuide.find("## The log"));
  const struct {
    const char* named;  // as the guide writes it
    const char* file;   // in the bench's game folder
    std::uint32_t mod_slot;
  } cases[] = {{"`drelk.log` in the game's folder", "drelk.log", 0},
               {"`mods\\drelk_brantel.log`", "mods/drelk_brantel.log", 2u << 16}};
  for (const auto& c : cases) {
    EXPECT_NE(section.find(c.named), std::string::npos) << c.named;
    Session s;
    s.host.write_game_file("mods/.keep", "");
    s.link(c.mod_slot);
    s.frame();
    EXPECT_NE(s.host.read_game_file(c.file).find("] DRelk 0.2.21 running drelk_brantel 1.0.0"), std::string::npos)
        << c.file;
  }
}

}  // namespace
