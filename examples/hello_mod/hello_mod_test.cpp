// The template mod on the bench, through a fresh copy of its native library:
// its hotkey, its menu, its setting, its command called across the bus and its
// unload hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "testbench/bus_region.h"
#include "testbench/game_ui.h"
#include "testbench/session.h"

namespace {

using testbench::MovieValue;
using testbench::Session;
using Lines = std::vector<std::string>;
namespace bus = testbench::bus;

using Entry = std::int32_t(DRELK_HOSTCALL*)(std::uintptr_t reserved, const std::uint8_t* name, std::size_t name_length,
                                            const std::uint8_t* arguments, std::size_t arguments_length,
                                            std::uint8_t* answer, std::size_t capacity, std::size_t* answer_length);

const std::string kBadArguments = "invalid argument: `greet` wants one text, the name to greet";

// The lines of `log` that the mod itself wrote.
Lines hello_lines(const Lines& log) {
  Lines lines;
  std::copy_if(log.begin(), log.end(), std::back_inserter(lines),
               [](const std::string& line) { return line.rfind("hello: ", 0) == 0; });
  return lines;
}

// A text value as the bus carries it: tag 4, a u16 length, the bytes.
std::string text_value(const std::string& text) {
  return std::string{'\x04', static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)} + text;
}

class HelloSession : public ::testing::Test {
 protected:
  HelloSession() {
    s.library = std::make_unique<testbench::LibraryCopy>(DRELK_HELLO_LIBRARY);
    s.game.spawn_player();
  }
  ~HelloSession() override { bus::release_regions(); }

  void start(const std::string& host_text = "") {
    s.link(0, host_text);
    s.frame();
  }
  // A key combination, then time for the menu to redraw.
  void press(const char* keys) {
    s.tap(keys);
    s.play(100);
  }
  std::vector<MovieValue> last_menu_update() const {
    auto calls = s.game.ui().movie_calls("root.drelk_set");
    return calls.empty() ? std::vector<MovieValue>{} : calls.back().args;
  }

  Session s;
};

// The log with the framework's version in the banner left out: a copy of this
// test goes on passing when the framework it is built on moves on.
Lines without_framework_version(Lines log) {
  const std::regex version("^DRelk [0-9]+\\.[0-9]+\\.[0-9]+ ");
  if (!log.empty()) log[0] = std::regex_replace(log[0], version, "DRelk <version> ");
  return log;
}

TEST_F(HelloSession, StartUpNamesTheModItsActionsAndItsCommand) {
  bus::provide_memory_imports(s.game);
  start();
  EXPECT_EQ(without_framework_version(s.log()),
            (Lines{
                "DRelk <version> running drelk_hello 1.0.0 (mod 1 of 1); game timestamp 0x6af783d4",
                "config: embedded 0 bytes, drelk.toml not found",
                "mod: drelk_hello 1.0.0: greets on a hotkey, from its menu and across the bus",
                "action `greet` on Ctrl+Shift+F5",
                "action `menu` on Ctrl+Shift+F6",
                "running actions on thread 1000 (the thread of the first cheat-input call)",
                "bus: at 0x44524c000000, mod slot 0 (generation 1), 1 export(s); 0 other mod(s) running",
            }));
  bus::Region region(bus::kCandidates[0]);
  EXPECT_EQ(region.slot(0).name, bus::padded("drelk_hello", 48));
  EXPECT_EQ(region.records_of(1),
            (std::vector<bus::Record>{{1, 0, bus::padded("greet", 48),
                                       bus::padded("greets the name it is given and answers the greeting", 120)}}));
}

TEST_F(HelloSession, TheHotkeyGreetsInTheLogAndOnScreen) {
  start();
  s.tap("Ctrl+Shift+F5");
  s.tap("Ctrl+F5");
  s.tap("Ctrl+Shift+F5");
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, world. (greeting 1)", "hello: Hello, world. (greeting 2)"}));
  EXPECT_EQ(s.game.notices(), (Lines{"Hello, world.", "Hello, world."}));
}

TEST_F(HelloSession, WithoutTheGamesNoticeTheActionFailsInOneLine) {
  s.game.set_notice_facility(false);
  start();
  s.fresh_log();
  s.tap("Ctrl+Shift+F5");
  EXPECT_EQ(s.fresh_log(),
            (Lines{"hello: Hello, world. (greeting 1)", "action `greet` failed: not in game (no player yet)"}));
}

TEST(HelloSettings, TheGreetingComesFromTheModsOwnSection) {
  struct Case {
    const char* what;
    std::string host_text, drelk_toml, settings_toml;
    std::string greeting;
  };
  const std::string servus = "[mod.drelk_hello]\ngreeting = Servus\n";
  const std::string moin = "[mod.drelk_hello]\ngreeting = Moin\n";
  const Case cases[] = {
      {"nowhere", "", "", "", "Hello"},
      {"the host's text", servus, "", "", "Servus"},
      {"drelk.toml over the host's text", servus, moin, "", "Moin"},
      {"settings.toml over drelk.toml, its key lower-cased", servus, moin, "[mod.drelk_hello]\nGreeting = Gruezi\n",
       "Gruezi"},
      {"the last line of a file", "", servus + moin, "", "Moin"},
      {"only other sections", "", "[mod]\ngreeting = Moin\n[mod.drelk_other]\ngreeting = Ahoi\n", "", "Hello"},
      {"quoted, with a blank", "", "[mod.drelk_hello]\ngreeting = \"Good day\"\n", "", "Good day"},
  };
  for (const Case& c : cases) {
    Session s;
    s.library = std::make_unique<testbench::LibraryCopy>(DRELK_HELLO_LIBRARY);
    if (!c.drelk_toml.empty()) s.host.write_game_file("drelk.toml", c.drelk_toml);
    if (!c.settings_toml.empty()) s.host.write_game_file("mods/drelk_hello/settings.toml", c.settings_toml);
    s.link(0, c.host_text);
    s.frame();
    s.tap("Ctrl+Shift+F5");
    EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: " + c.greeting + ", world. (greeting 1)"})) << c.what;
  }
}

// What the menu movie is told of the page: title, search, position, rows,
// highlighted row and help text.
std::vector<MovieValue> page(int selected, const std::string& greetings, bool loud) {
  const std::string help[] = {"Logs a greeting.", "Greetings end in an exclamation mark."};
  return {MovieValue::of("Hello"),
          MovieValue::null(),
          MovieValue::of(std::to_string(selected + 1) + "/2"),
          MovieValue::of("a\tSay hello\t" + greetings + " so far\n" + (loud ? "1" : "0") + "\tLoud\t"),
          MovieValue::integer(selected),
          MovieValue::of(help[selected])};
}

TEST_F(HelloSession, TheMenuGreetsAndSwitchesTheGreetingLoud) {
  start();
  press("Ctrl+Shift+F6");
  EXPECT_EQ(last_menu_update(), page(0, "0", false));
  press("Enter");
  EXPECT_EQ(last_menu_update(), page(0, "1", false));
  press("Down");
  press("Enter");
  EXPECT_EQ(last_menu_update(), page(1, "1", true));
  press("Ctrl+Shift+F5");
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, menu. (greeting 1)"}))
      << "the open menu holds the hotkeys back";
  press("Ctrl+Shift+F6");
  press("Ctrl+Shift+F5");
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, menu. (greeting 1)", "hello: Hello, world! (greeting 2)"}));
  press("Ctrl+Shift+F6");
  EXPECT_EQ(last_menu_update(), page(0, "2", true));
}

TEST_F(HelloSession, OtherModsCallGreetThroughTheBus) {
  bus::provide_memory_imports(s.game);
  start();
  auto entry = reinterpret_cast<Entry>(bus::Region(bus::kCandidates[0]).slot(0).entry);
  ASSERT_NE(entry, nullptr);
  struct Case {
    const char* what;
    std::string name, arguments;
    std::int32_t code;
    std::string answer;
  };
  const std::string number = std::string(1, '\x01') + std::string(8, '\0');
  const Case cases[] = {
      {"a name", "greet", text_value("Ada"), 0, text_value("Hello, Ada.")},
      {"no argument", "greet", "", -3, kBadArguments},
      {"a number", "greet", number, -3, kBadArguments},
      {"two names", "greet", text_value("Ada") + text_value("Bo"), -3, kBadArguments},
      {"no such command", "wave", text_value("Ada"), -1, ""},
  };
  for (const Case& c : cases) {
    std::uint8_t answer[128];
    std::size_t length = 0;
    std::int32_t code = entry(0, reinterpret_cast<const std::uint8_t*>(c.name.data()), c.name.size(),
                              reinterpret_cast<const std::uint8_t*>(c.arguments.data()), c.arguments.size(), answer,
                              sizeof answer, &length);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), length), c.answer) << c.what;
  }
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, Ada. (greeting 1)"}));
}

TEST_F(HelloSession, UnloadSaysGoodbyeWithTheCount) {
  start();
  s.tap("Ctrl+Shift+F5");
  s.tap("Ctrl+Shift+F5");
  ASSERT_EQ(s.library->unload(), 0);
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, world. (greeting 1)", "hello: Hello, world. (greeting 2)",
                                         "hello: goodbye after 2 greeting(s)"}));
}

}  // namespace
