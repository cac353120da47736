// Brantel's own settings, `[mod.drelk_brantel]` in the host's text,
// "drelk.toml" and "settings.toml", in whole sessions: what start-up logs, the
// settings line and the cap commands of the first tick, the removal they
// start, and the page the menu then shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "testbench/game_ui.h"
#include "testbench/no_faults.h"
#include "testbench/session.h"
#include "tests/menu_texts.h"

namespace {

using testbench::MovieValue;
using testbench::Session;
using Lines = std::vector<std::string>;

constexpr const char* kSettingsFile = "mods/drelk_brantel/settings.toml";

// The same text in each of the three sources.
struct Sources {
  std::string host, drelk_toml, settings_toml;
};

std::string section(const std::string& lines) { return lines.empty() ? "" : "[mod.drelk_brantel]\n" + lines; }

// A session with a player, started from `sources`, run through its first tick.
struct Started {
  explicit Started(const Sources& sources) {
    s.game.spawn_player({0, 0, 0});
    if (!sources.drelk_toml.empty()) s.host.write_game_file("drelk.toml", section(sources.drelk_toml));
    if (!sources.settings_toml.empty()) s.host.write_game_file(kSettingsFile, section(sources.settings_toml));
    s.link(0, section(sources.host));
    s.frame();  // start-up
    s.advance(16);
    s.frame();  // the first tick
  }

  // The log's lines of the mod's settings: its `config:` messages and settings lines.
  Lines settings_lines() const {
    Lines out;
    for (const std::string& line : s.log()) {
      if (line.starts_with("Brantel:") || line.find("mod.drelk_brantel") != std::string::npos) out.push_back(line);
    }
    return out;
  }

  Lines cap_commands() const {
    Lines out;
    for (const testbench::GameCall& call : s.game.calls()) {
      if (call.name.find(" cap") != std::string::npos) out.push_back(call.name);
    }
    return out;
  }

  // The rows the menu draws when it is opened now.
  std::string menu_rows() {
    s.tap("Ctrl+Shift+F9");
    s.play(100);
    std::vector<testbench::MovieCall> sets = s.game.ui().movie_calls("root.drelk_set");
    return sets.empty() ? "" : sets.back().args.at(3).text;
  }

  Session s;
};

// The rows of `page` with the radius rows' values and the cap switch as given.
std::string expected_rows(const menu_texts::ExpectedPage& page, const std::string& peds, const std::string& cars,
                          bool cap) {
  std::string rows;
  for (std::size_t i = 0; i < 7; ++i) {
    const menu_texts::ExpectedRow& row = page[i];
    std::string marker = row.is_switch ? (cap ? "1" : "0") : "a";
    std::string value = i == 2 ? peds : i == 3 ? cars : row.value;
    rows += (i == 0 ? "" : "\n") + marker + "\t" + row.label + "\t" + value;
  }
  return rows;
}

const Lines kCapOn = {"set traffic cap", "set parked cap"};

struct Case {
  const char* name;
  Sources sources;
  Lines lines;  // the settings lines of the log
  bool cap;
  const char* peds;  // the radius rows' values
  const char* cars;
  const menu_texts::ExpectedPage* page = &menu_texts::kBrantelPage;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::string kMoreFrames = "Brantel: peds=85m, cars=130m, traffic cap=true";
const std::string kBalanced = "Brantel: peds=120m, cars=185m, traffic cap=false";
const std::string kAllOff = "Brantel: peds=0m, cars=0m, traffic cap=false";
std::string bad(const std::string& key, const std::string& value) {
  return "config: bad value for `mod.drelk_brantel." + key + "`: " + value;
}

const Case kCases[] = {
    {"NoSettings", {}, {}, false, "Aus", "Aus"},
    {"OtherSectionsChangeNothing",
     {"[mod.other]\npreset = Mehr FPS\n", "[mod]\npeds = 85\n", ""},
     {},
     false,
     "Aus",
     "Aus"},
    {"MehrFpsFromSettingsToml", {"", "", "preset = Mehr FPS\n"}, {kMoreFrames}, true, "Ab 85 m", "Ab 130 m"},
    {"AusgewogenFromDrelkToml", {"", "preset = Ausgewogen\n", ""}, {kBalanced}, false, "Ab 120 m", "Ab 185 m"},
    {"AusgewogenFromTheHostText", {"preset = Ausgewogen\n", "", ""}, {kBalanced}, false, "Ab 120 m", "Ab 185 m"},
    {"EnglishNameInLowerCase", {"", "", "preset = more fps\n"}, {kMoreFrames}, true, "Ab 85 m", "Ab 130 m"},
    {"EnglishNameInUpperCase", {"", "preset = BALANCED\n", ""}, {kBalanced}, false, "Ab 120 m", "Ab 185 m"},
    {"GermanNameInMixedCase", {"preset = mEHR fps\n", "", ""}, {kMoreFrames}, true, "Ab 85 m", "Ab 130 m"},
    {"PresetOffLogsTheLine", {"", "", "preset = OFF\n"}, {kAllOff}, false, "Aus", "Aus"},
    {"PedsAlone",
     {"", "", "peds = 175\n"},
     {"Brantel: peds=175m, cars=0m, traffic cap=false"},
     false,
     "Ab 175 m",
     "Aus"},
    {"CarsAlone",
     {"", "", "cars = 260\n"},
     {"Brantel: peds=0m, cars=260m, traffic cap=false"},
     false,
     "Aus",
     "Ab 260 m"},
    {"TrafficCapAlone",
     {"", "", "traffic_cap = yes\n"},
     {"Brantel: peds=0m, cars=0m, traffic cap=true"},
     true,
     "Aus",
     "Aus"},
    // The parts override the preset, wherever the lines stand.
    {"PartsOverThePreset",
     {"", "", "peds = 175\ntraffic_cap = off\npreset = Mehr FPS\ncars = off\n"},
     {"Brantel: peds=175m, cars=0m, traffic cap=false"},
     false,
     "Ab 175 m",
     "Aus"},
    // Key by key, the later source wins; one line gives the merged values.
    {"LaterSourceWinsKeyByKey",
     {"preset = Mehr FPS\npeds = 175\n", "peds = 120\ncars = 185\n", "cars = off\n"},
     {"Brantel: peds=120m, cars=0m, traffic cap=true"},
     true,
     "Ab 120 m",
     "Aus"},
    {"SettingsTomlOverDrelkToml",
     {"", "preset = Mehr FPS\n", "preset = Balanced\n"},
     {kBalanced},
     false,
     "Ab 120 m",
     "Ab 185 m"},
    {"DrelkTomlOverTheHostText", {"preset = Mehr FPS\n", "preset = off\n", ""}, {kAllOff}, false, "Aus", "Aus"},
    // A bad value keeps the default and hides a good one of an earlier source.
    {"BadPeds", {"", "", "peds = 100\n"}, {bad("peds", "100")}, false, "Aus", "Aus"},
    {"BadPedsHidesAnEarlierOne", {"", "peds = 85\n", "peds = 85 m\n"}, {bad("peds", "85 m")}, false, "Aus", "Aus"},
    {"CarRadiusAsPedRadius", {"", "", "cars = 85\n"}, {bad("cars", "85")}, false, "Aus", "Aus"},
    {"BadPreset", {"", "", "preset = Turbo\n"}, {bad("preset", "Turbo")}, false, "Aus", "Aus"},
    {"BadSwitch", {"", "", "traffic_cap = maybe\n"}, {bad("traffic_cap", "maybe")}, false, "Aus", "Aus"},
    {"BadValueBesideAGoodOne",
     {"", "", "preset = Mehr FPS\ncars = far\n"},
     {bad("cars", "far"), kMoreFrames},
     true,
     "Ab 85 m",
     "Ab 130 m"},
    {"BadLanguage", {"", "", "language = fr\n"}, {bad("language", "fr")}, false, "Aus", "Aus"},
    {"UnknownKey",
     {"", "radius = 85\nPeds = 85\n", ""},
     {"config: unknown setting `mod.drelk_brantel.radius`", "config: unknown setting `mod.drelk_brantel.Peds`"},
     false,
     "Aus",
     "Aus"},
    {"English", {"", "", "language = en\n"}, {}, false, "Off", "Off", &menu_texts::kBrantelPageEnglish},
    {"EnglishInUpperCase", {"language = EN\n", "", ""}, {}, false, "Off", "Off", &menu_texts::kBrantelPageEnglish},
    {"GermanOverEnglish", {"language = en\n", "", "language = de\n"}, {}, false, "Aus", "Aus"},
    {"EnglishWithMoreFps",
     {"", "language = en\n", "preset = Mehr FPS\n"},
     {kMoreFrames},
     true,
     "From 85 m",
     "From 130 m",
     &menu_texts::kBrantelPageEnglish},
};

class BrantelSettings : public ::testing::TestWithParam<Case> {};

TEST_P(BrantelSettings, TakeEffectInTheFirstTickAsTheMenuShowsThem) {
  const Case& c = GetParam();
  Started started(c.sources);
  EXPECT_EQ(started.settings_lines(), c.lines);
  EXPECT_EQ(started.cap_commands(), c.cap ? kCapOn : Lines{});
  EXPECT_EQ(started.s.game.traffic_cap(), c.cap ? std::optional<float>(0.65f) : std::nullopt);
  EXPECT_EQ(started.s.game.parked_cap(), c.cap ? std::optional<float>(0.5f) : std::nullopt);
  EXPECT_EQ(started.menu_rows(), expected_rows(*c.page, c.peds, c.cars, c.cap));
  EXPECT_FALSE(started.s.host.game_file_exists(kSettingsFile) && c.sources.settings_toml.empty())
      << "the mod writes no settings";
  EXPECT_TRUE(testbench::no_faults(started.s.game));
}

INSTANTIATE_TEST_SUITE_P(Sources, BrantelSettings, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// What a session in "Mehr FPS" shows after 1.6 s with a pedestrian 300 m and
// one 50 m away: its settings lines, cap commands and menu, and who is left.
struct MoreFramesRun {
  Lines lines, caps;
  std::string rows;
  bool far_left, near_left;
  bool operator==(const MoreFramesRun&) const = default;
};

MoreFramesRun more_frames(bool from_menu) {
  // One session at a time: the bench's sessions share the keyboard.
  Started started(from_menu ? Sources{} : Sources{"", "", "preset = Mehr FPS\n"});
  if (from_menu) {
    for (const char* key : {"Ctrl+Shift+F9", "Down", "Enter", "Ctrl+Shift+F9"}) started.s.tap(key);
  }
  testbench::Entity far = started.s.game.spawn_ped_near_player(300);
  testbench::Entity near = started.s.game.spawn_ped_near_player(50);
  started.s.play(1600);
  MoreFramesRun run{started.settings_lines(), started.cap_commands(), "", started.s.game.alive(far),
                    started.s.game.alive(near)};
  run.rows = started.menu_rows();
  return run;
}

// "Mehr FPS" from the settings and chosen in the menu: the same settings
// line, the same cap commands, the same removal and the same menu.
TEST(BrantelSettings, StartInMehrFpsIsChoosingItInTheMenu) {
  MoreFramesRun from_settings = more_frames(false);
  EXPECT_EQ(from_settings.lines, Lines{kMoreFrames});
  EXPECT_FALSE(from_settings.far_left) << "the pedestrian 300 m away is removed";
  EXPECT_TRUE(from_settings.near_left);
  EXPECT_EQ(from_settings, more_frames(true));
}

// The notice of "restore_defaults" is in the menu's language.
TEST(BrantelSettings, TheNoticeSpeaksTheMenusLanguage) {
  const struct {
    const char* language;
    const char* notice;
  } cases[] = {{"", "Brantel aus: normale Bevoelkerung"}, {"language = en\n", "Brantel off: normal population"}};
  for (const auto& c : cases) {
    Started started({"", "", c.language});
    started.s.game.set_notice_facility(true);
    started.s.tap("Ctrl+Shift+F8");
    started.s.play(100);
    EXPECT_EQ(started.s.game.notices(), Lines{c.notice}) << c.language;
  }
}

// Many unknown keys: the first ones of the source they came from are shown,
// in their order, and one line counts the rest, within the budget that source
// shares with its parse errors; a bad value after them is counted there too.
TEST(BrantelSettings, ReportsBeyondTheirSourcesBudgetAreCountedInOneLine) {
  constexpr int kUnknown = 3000;
  std::string lines = "oops\n";  // a parse error of settings.toml, first in its budget
  for (int i = 0; i < kUnknown; ++i) lines += "unknown_" + std::to_string(i) + " = 1\n";
  lines += "peds = 100\n";
  Started started({"", "", lines});
  Lines config;
  for (const std::string& line : started.s.log()) {
    if (line.find("mod.drelk_brantel") != std::string::npos || line.find("left out") != std::string::npos ||
        line.find("settings.toml line") != std::string::npos)
      config.push_back(line);
  }
  Lines expected = {"config: settings.toml line 2: expected `key = value`"};
  for (int i = 0; i < 19; ++i)
    expected.push_back("config: unknown setting `mod.drelk_brantel.unknown_" + std::to_string(i) + "`");
  expected.push_back("config: settings.toml: " + std::to_string(kUnknown - 19 + 1) + " more message(s) left out");
  EXPECT_EQ(config, expected);
  EXPECT_TRUE(started.cap_commands().empty());
}

}  // namespace
