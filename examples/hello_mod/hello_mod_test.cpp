// The template mod on the bench, through a fresh copy of its native library:
// its hotkey, its menu, its settings, its command called across the bus, its
// call of the echo mod's command and its unload hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "testbench/bus_region.h"
#include "testbench/family.h"
#include "testbench/game_ui.h"
#include "testbench/process.h"
#include "testbench/session.h"

namespace {

using testbench::MovieValue;
using testbench::Session;
using Lines = std::vector<std::string>;
namespace bus = testbench::bus;

using Entry = drelk_command_entry_fn;

// The wording of name_argument in hello_mod.cpp behind the prefix for an invalid argument; a
// change there has to be made here too.
const std::string kBadArguments = "invalid argument: `greet` wants one text, the name to greet";

// The lines of `log` that the mod itself wrote.
Lines hello_lines(const Lines& log) {
  Lines lines;
  // With position 0, rfind can match only at the start of the line, so a line that merely contains
  // "hello: " is not taken.
  std::copy_if(log.begin(), log.end(), std::back_inserter(lines),
               [](const std::string& line) { return line.rfind("hello: ", 0) == 0; });
  return lines;
}

// A text value as the bus carries it: tag 4, a u16 length, the bytes.
std::string text_value(const std::string& text) {
  // The length goes low byte first: "Ada" becomes 04 03 00 and then its three letters.
  return std::string{'\x04', static_cast<char>(text.size() & 0xFF), static_cast<char>(text.size() >> 8)} + text;
}

// One session of the template with a player in the game. The constructor does not start the mod,
// so a test can first change what start-up will find, such as the bus imports or the notice
// facility. The bus regions are released at the end, because they lie at fixed addresses where the
// next test would meet them.
class HelloSession : public ::testing::Test {
 protected:
  HelloSession() {
    s.library = std::make_unique<testbench::LibraryCopy>(DRELK_HELLO_LIBRARY);
    s.game.spawn_player();
  }
  ~HelloSession() override { bus::release_regions(); }

  // Start-up runs inside the first frame, so after this call the mod is registered and its first
  // log lines are written.
  void start(const std::string& host_text = "") {
    s.link(0, host_text);
    s.frame();
  }
  // A key combination, then time for the menu to redraw.
  void press(const char* keys) {
    s.tap(keys);
    s.play(100);
  }
  // The menu may update its movie several times during one press; only the newest call counts.
  // Without any call the result is empty, which equals no page.
  std::vector<MovieValue> last_menu_update() const {
    auto calls = s.game.ui().movie_calls("root.drelk_set");
    return calls.empty() ? std::vector<MovieValue>{} : calls.back().args;
  }

  Session s;
};

// The log with the framework's version in the banner left out: a copy of this
// test goes on passing when the framework it is built on moves on.
Lines without_framework_version(Lines log) {
  // Anchored at the start and applied to the first line only, so the mod's own version, later in
  // the banner, is still compared. An empty log is left as it is and fails in the comparison.
  const std::regex version("^DRelk [0-9]+\\.[0-9]+\\.[0-9]+ ");
  if (!log.empty()) log[0] = std::regex_replace(log[0], version, "DRelk <version> ");
  return log;
}

// The lines follow the order of start_up: banner, sources, mod, actions in the order of their
// registration, thread. The bus line is last because build_runtime joins the bus after the thread
// has been logged.
TEST_F(HelloSession, StartUpNamesTheModItsActionsAndItsCommand) {
  bus::provide_memory_imports(s.game);
  start();
  EXPECT_EQ(without_framework_version(s.log()),
            (Lines{
                "DRelk <version> running drelk_hello 1.0.0 (mod 1 of 1); game timestamp 0x6af783d4",
                "config: embedded 0 bytes, drelk.toml not found",
                "mod: drelk_hello 1.0.0: greets on a hotkey, from its menu and across the bus",
                "action `greet` on Ctrl+Shift+F5",
                "action `ask_echo` on Ctrl+Shift+F7",
                "action `menu` on Ctrl+Shift+F6",
                "running actions on thread 1000 (the thread of the first cheat-input call)",
                "bus: at 0x44524c000000, mod slot 0 (generation 1), 1 export(s); 0 other mod(s) running",
            }));
  // The same facts read from the bus memory itself, where names are padded to 48 bytes and the
  // description to 120.
  bus::Region region(bus::kCandidates[0]);
  EXPECT_EQ(region.slot(0).name, bus::padded("drelk_hello", 48));
  EXPECT_EQ(region.records_of(1),
            (std::vector<bus::Record>{{1, 0, bus::padded("greet", 48),
                                       bus::padded("greets the name it is given and answers the greeting", 120)}}));
}

// The tap in the middle lacks Shift and must not count as the hotkey, so three taps give two
// greetings.
TEST_F(HelloSession, TheHotkeyGreetsInTheLogAndOnScreen) {
  start();
  s.tap("Ctrl+Shift+F5");
  s.tap("Ctrl+F5");
  s.tap("Ctrl+Shift+F5");
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, world. (greeting 1)", "hello: Hello, world. (greeting 2)"}));
  EXPECT_EQ(s.game.notices(), (Lines{"Hello, world.", "Hello, world."}));
}

// greet logs and counts before the notice is tried, so the greeting's line stands although the
// action fails after it.
TEST_F(HelloSession, WithoutTheGamesNoticeTheActionFailsInOneLine) {
  s.game.set_notice_facility(false);
  start();
  // The result is dropped on purpose: this takes the start-up lines out of the next fresh_log.
  s.fresh_log();
  s.tap("Ctrl+Shift+F5");
  EXPECT_EQ(s.fresh_log(),
            (Lines{"hello: Hello, world. (greeting 1)", "action `greet` failed: not in game (no player yet)"}));
}

// The log of a session of the template, with the three settings sources as
// given (empty: none), after its hotkey greeted once.
Lines log_after_greeting(const std::string& host_text, const std::string& drelk_toml,
                         const std::string& settings_toml) {
  // A session of its own for each call, since start-up reads the sources once per loaded library.
  // No player is spawned: the greeting is logged before its notice is tried, so the line is there
  // either way.
  Session s;
  s.library = std::make_unique<testbench::LibraryCopy>(DRELK_HELLO_LIBRARY);
  // The files have to be in place before the first frame, which reads them.
  if (!drelk_toml.empty()) s.host.write_game_file("drelk.toml", drelk_toml);
  if (!settings_toml.empty()) s.host.write_game_file("mods/drelk_hello/settings.toml", settings_toml);
  s.link(0, host_text);
  s.frame();
  s.tap("Ctrl+Shift+F5");
  return s.log();
}

TEST(HelloSettings, TheGreetingComesFromTheModsOwnSection) {
  struct Case {
    const char* what;
    std::string host_text, drelk_toml, settings_toml;
    std::string greeting;
  };
  const std::string servus = "[mod.drelk_hello]\ngreeting = Servus\n";
  const std::string moin = "[mod.drelk_hello]\ngreeting = Moin\n";
  // From row to row a stronger source is added: drelk.toml wins over the host's text and
  // settings.toml over both. Within one file the later line wins, even when the section's header
  // is repeated, as in `servus + moin`.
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
    Lines log = log_after_greeting(c.host_text, c.drelk_toml, c.settings_toml);
    EXPECT_EQ(hello_lines(log), (Lines{"hello: " + c.greeting + ", world. (greeting 1)"})) << c.what;
  }
}

// The `config:` lines about the mod's own section and the budget's counts.
Lines own_settings_lines(const Lines& log) {
  Lines lines;
  // The backtick before the section's name matters: it keeps out "config:" lines that are no
  // reports, such as the one that counts the saved settings.
  std::copy_if(log.begin(), log.end(), std::back_inserter(lines), [](const std::string& line) {
    return line.rfind("config: ", 0) == 0 &&
           (line.find("`mod.drelk_hello.") != std::string::npos || line.find(" more message(s)") != std::string::npos);
  });
  return lines;
}

// Keys the mod does not know and values it refuses: reported as the
// framework reports its own, each from the source whose line counts.
TEST(HelloSettings, UnknownKeysAndBadValuesAreReportedInTheFrameworksWords) {
  struct Case {
    const char* what;
    std::string host_text, drelk_toml, settings_toml;
    Lines reports;
    std::string greeting;
  };
  const std::string section = "[mod.drelk_hello]\n";
  // Sources are merged before a value is judged. With `loud = yes` from the host and `loud =
  // sometimes` in settings.toml, only `sometimes` reaches the mod; it is refused, the host's value
  // does not step in, and the greeting ends in a full stop because the default stays.
  const Case cases[] = {
      {"known keys", section + "loud = on\ngreeting = Hi\n", "", "", {}, "Hi, world!"},
      {"an unknown key",
       "",
       section + "colour = blue\n",
       "",
       {"config: unknown setting `mod.drelk_hello.colour`"},
       "Hello, world."},
      {"a bad flag keeps the default",
       section + "loud = maybe\n",
       "",
       "",
       {"config: bad value for `mod.drelk_hello.loud`: maybe"},
       "Hello, world."},
      {"the value that counts is the one judged",
       section + "loud = yes\n",
       "",
       section + "loud = sometimes\n",
       {"config: bad value for `mod.drelk_hello.loud`: sometimes"},
       "Hello, world."},
      {"a key of settings.toml, lower-cased",
       "",
       "",
       section + "Shade = dark\n",
       {"config: unknown setting `mod.drelk_hello.shade`"},
       "Hello, world."},
      {"other mods' sections are theirs", "", "[mod.drelk_other]\ncolour = blue\n", "", {}, "Hello, world."},
      {"a key of a deeper section",
       "",
       "[mod.drelk_hello.deep]\ncolour = blue\n",
       "",
       {"config: unknown setting `mod.drelk_hello.deep.colour`"},
       "Hello, world."},
      {"keys apart, with other settings between them",
       "",
       section + "colour = blue\n[keys]\nx = F1\n[mod.drelk_other]\ny = 1\n" + section + "shade = dark\n",
       "",
       {"config: unknown setting `mod.drelk_hello.colour`", "config: unknown setting `mod.drelk_hello.shade`"},
       "Hello, world."},
  };
  for (const Case& c : cases) {
    Lines log = log_after_greeting(c.host_text, c.drelk_toml, c.settings_toml);
    EXPECT_EQ(own_settings_lines(log), c.reports) << c.what;
    EXPECT_EQ(hello_lines(log), (Lines{"hello: " + c.greeting + " (greeting 1)"})) << c.what;
  }
}

// A source keeps as many messages as the framework's own budget allows, the
// mod's counted with the framework's: keys next to each other and keys with
// another mod's section between them.
TEST(HelloSettings, TheModsReportsShareTheBudgetOfTheirSource) {
  // drelk.toml causes 21 messages: one for the framework's unknown key and 20 for k0 to k19. The z
  // keys belong to another mod and cause none.
  std::string drelk_toml = "[drelk]\nno_such_key = 1\n[mod.drelk_hello]\n";
  for (int i = 0; i < 20; ++i) {
    drelk_toml += "k" + std::to_string(i) + " = 1\n";
    // After each odd key the section is left and entered again, so k0 and k1 are neighbours while
    // k1 and k2 have a foreign section between them.
    if (i % 2 == 1) drelk_toml += "[mod.drelk_other]\nz" + std::to_string(i) + " = 1\n[mod.drelk_hello]\n";
  }
  Session s;
  s.library = std::make_unique<testbench::LibraryCopy>(DRELK_HELLO_LIBRARY);
  s.host.write_game_file("drelk.toml", drelk_toml);
  // This key comes from another source, so its message uses up nothing of the budget of
  // drelk.toml.
  s.link(0, "[mod.drelk_hello]\nfrom_host = 1\n");
  s.frame();
  Lines expected = {"config: unknown setting `mod.drelk_hello.from_host`"};
  // 19 of the mod's keys and the framework's one make the 20 messages kept; k19 is the one left
  // out.
  for (int i = 0; i < 19; ++i)
    expected.push_back("config: unknown setting `mod.drelk_hello.k" + std::to_string(i) + "`");
  expected.push_back("config: drelk.toml: 1 more message(s) left out");
  EXPECT_EQ(own_settings_lines(s.log()), expected);
  Lines log = s.log();
  // own_settings_lines passes over the framework's key, so it is looked for on its own: it has to
  // be among the kept messages for the sum to hold.
  EXPECT_EQ(std::count(log.begin(), log.end(), "config: unknown setting `drelk.no_such_key`"), 1);
}

// What the menu movie is told of the page: title, search, position, rows,
// highlighted row and help text.
std::vector<MovieValue> page(int selected, const std::string& greetings, bool loud) {
  // In the order of the rows, because `selected` is the index here as well.
  const std::string help[] = {"Logs a greeting.", "Greetings end in an exclamation mark."};
  // `selected` counts from 0 and the position from 1, so row 1 shows as "2/2". Each row is its
  // kind, label and value with tabs between them, and a newline parts the rows; the switch has an
  // empty value, hence the tab at the end.
  return {MovieValue::of("Hello"),
          MovieValue::null(),
          MovieValue::of(std::to_string(selected + 1) + "/2"),
          MovieValue::of("a\tSay hello\t" + greetings + " so far\n" + (loud ? "1" : "0") + "\tLoud\t"),
          MovieValue::integer(selected),
          MovieValue::of(help[selected])};
}

// Follows one shared state through the menu and the hotkey: Enter on the first row greets, Enter
// on the second turns `loud` on, and the next greeting by hotkey shows both the new mark and the
// continued count.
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
  // The count is 2 and not 3, so the press made while the menu was open was dropped and not saved
  // up for its closing.
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, menu. (greeting 1)", "hello: Hello, world! (greeting 2)"}));
  // Opened again, the page is built anew from the state: it shows the greeting made while it was
  // closed, and the highlight is back on the first row.
  press("Ctrl+Shift+F6");
  EXPECT_EQ(last_menu_update(), page(0, "2", true));
}

// Plays the calling mod: takes the entry's address from the template's slot and calls it directly
// with encoded arguments.
TEST_F(HelloSession, OtherModsCallGreetThroughTheBus) {
  bus::provide_memory_imports(s.game);
  start();
  auto entry = reinterpret_cast<Entry>(bus::Region(bus::kCandidates[0]).slot(0).entry);
  // An assertion that ends the test, because the loop below calls through this pointer.
  ASSERT_NE(entry, nullptr);
  struct Case {
    const char* what;
    std::string name, arguments;
    std::int32_t code;
    std::string answer;
  };
  // One well-formed value whose tag is not that of a text, so the mod's own check has to refuse
  // it.
  const std::string number = std::string(1, '\x01') + std::string(8, '\0');
  // A refusal by the command itself gives -3 with the error's text as the answer; an unknown
  // command gives -1 and no text. "two names" is simply two encoded values one after the other.
  const Case cases[] = {
      {"a name", "greet", text_value("Ada"), 0, text_value("Hello, Ada.")},
      {"no argument", "greet", "", -3, kBadArguments},
      {"a number", "greet", number, -3, kBadArguments},
      {"two names", "greet", text_value("Ada") + text_value("Bo"), -3, kBadArguments},
      {"no such command", "wave", text_value("Ada"), -1, ""},
  };
  for (const Case& c : cases) {
    // Not initialised, so only the first `length` bytes are compared; `length` starts at 0 for
    // each case, which reads as an empty answer if the call leaves it alone.
    std::uint8_t answer[128];
    std::size_t length = 0;
    std::int32_t code = entry(0, reinterpret_cast<const std::uint8_t*>(c.name.data()), c.name.size(),
                              reinterpret_cast<const std::uint8_t*>(c.arguments.data()), c.arguments.size(), answer,
                              sizeof answer, &length);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer), length), c.answer) << c.what;
  }
  // Only the first case gets as far as greet; the refused calls neither log nor count.
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, Ada. (greeting 1)"}));
}

// The template and the family's echo mod in one process: the template's action
// calls `echo` through the bus.
class HelloAndEcho : public ::testing::Test {
 protected:
  // The process is set up once for a test, while fresh() can replace the family as often as a test
  // has cases.
  HelloAndEcho() {
    testbench::load_kernelbase(process);
    fresh();
  }
  ~HelloAndEcho() override {
    // The loaded mods go before the bus memory they joined.
    family.reset();
    bus::release_regions();
  }

  // A new host and game, and nothing at the bus's addresses.
  void fresh() {
    // The old family is gone and its regions are released before the new one is made, so two
    // families never exist side by side.
    family.reset();
    bus::release_regions();
    family = std::make_unique<testbench::Family>();
    bus::provide_memory_imports(family->game);
  }
  // Loads a library as mod `index` of 2 and runs its first frame, in which it starts and joins the
  // bus. The order of the calls to start is therefore the order in which the mods join.
  testbench::LibraryCopy& start(const std::string& path, std::uint16_t index) {
    testbench::LibraryCopy& copy = family->load(index, 2, path);
    copy.enter_process(process.peb());
    family->frame(copy);
    return copy;
  }
  // Asks the template for `ask_echo` and runs its next frame: the line it logged about it.
  std::string ask_echo(testbench::LibraryCopy& hello) {
    // Empties the view of the log, so that the last line below can only come from this request.
    family->fresh_log();
    // The name is only queued here; the template's next tick takes it up and runs the action.
    EXPECT_EQ(hello.queue_action("ask_echo"), 0);
    family->advance(16);
    family->frame(hello);
    Lines lines = family->fresh_log();
    // The last line, because the action logs its own greeting first and the answer or the failure
    // after it.
    return lines.empty() ? "" : lines.back();
  }

  testbench::Process process;
  std::unique_ptr<testbench::Family> family;
};

const std::string kAnswered = "hello: drelk_echo answered `Hello, echo.`";
const std::string kNoEcho = "action `ask_echo` failed: no such mod or export (or the mod isn't running)";

TEST_F(HelloAndEcho, TheEchoModsAnswerComesBack) {
  testbench::LibraryCopy& echo = start(DRELK_ECHO_LIBRARY, 0);
  testbench::LibraryCopy& hello = start(DRELK_HELLO_LIBRARY, 1);
  EXPECT_EQ(ask_echo(hello), kAnswered);
  family->frame(echo);
  EXPECT_EQ(ask_echo(hello), kAnswered) << "again after the echo mod's tick";
  // Each request logs two lines that begin with "hello: ", so two requests make 4.
  EXPECT_EQ(hello_lines(family->log()).size(), 4u) << "two greetings, two answers";
}

TEST_F(HelloAndEcho, WithoutARunningEchoModTheActionFails) {
  struct Case {
    const char* what;
    std::function<void()> setup;
  };
  // Four ways for the echo mod to be out of reach, all with the same error for the caller. In the
  // last one the slot carries the right name, the present time and an `echo` record, so the
  // unmapped entry is what stops the call.
  const Case cases[] = {
      {"no echo mod", [] {}},
      {"the echo mod unloaded", [this] { EXPECT_EQ(start(DRELK_ECHO_LIBRARY, 0).unload(), 0); }},
      {"the echo mod silent for 5 s",
       [this] {
         start(DRELK_ECHO_LIBRARY, 0);
         family->advance(5000);
       }},
      {"another's slot under its name, with an entry where nothing is mapped",
       [this] {
         bus::Region region = bus::make_region(bus::kCandidates[0]);
         region.write_slot(0, "drelk_echo", 1, family->now_ms(), 0x5A5A00000000, "0.1.0");
         region.write_record(0, 1, "echo");
       }},
  };
  for (const Case& c : cases) {
    // Comes before the setup, since the case before may have left a slot on the bus.
    fresh();
    c.setup();
    testbench::LibraryCopy& hello = start(DRELK_HELLO_LIBRARY, 1);
    EXPECT_EQ(ask_echo(hello), kNoEcho) << c.what;
  }
}

// The hook shares the state with the actions, so it still sees the final count of 2 when unload
// runs it.
TEST_F(HelloSession, UnloadSaysGoodbyeWithTheCount) {
  start();
  s.tap("Ctrl+Shift+F5");
  s.tap("Ctrl+Shift+F5");
  ASSERT_EQ(s.library->unload(), 0);
  EXPECT_EQ(hello_lines(s.log()), (Lines{"hello: Hello, world. (greeting 1)", "hello: Hello, world. (greeting 2)",
                                         "hello: goodbye after 2 greeting(s)"}));
}

}  // namespace
