// Start-up through the exported entry points, a fresh library copy per case.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drelk/startup_messages.h"
#include "testbench/session.h"

namespace {

using testbench::Session;
using Lines = std::vector<std::string>;

const std::string kBanner = "DRelk 0.2.21 running drelk_brantel 1.0.0 (mod 1 of 1); game timestamp 0x6af783d4";
const std::string kModLine =
    "mod: drelk_brantel 1.0.0: Abstand fuer Passanten und Autos, optional weniger neuer Verkehr";
// The frame that starts the mod also fixes the home thread, so its number appears here.
const std::string kThreadLine = "running actions on thread 1000 (the thread of the first cheat-input call)";
// The bench's game has no import slots filled unless a test fills them.
const std::string kNoBus = "bus: not available (NoImports); events and exports stay inside this mod";

// Compares the whole log, so an added, missing or moved start-up line fails here first.
TEST(StartUp, DefaultsLogLineByLine) {
  Session s;
  s.link();
  s.frame();
  Lines expected = {kBanner,
                    "config: embedded 0 bytes, drelk.toml not found",
                    kModLine,
                    "action `menu` on Ctrl+Shift+F9",
                    "action `restore_defaults` on Ctrl+Shift+F8",
                    kThreadLine,
                    kNoBus};
  EXPECT_EQ(s.log(), expected);
  // The file puts a prefix ending in `] ` before each of these lines and ends them with CRLF,
  // neither of which s.log() shows.
  std::string file = s.host.read_game_file("drelk.log");
  EXPECT_NE(file.find("] " + kBanner + "\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("] " + kThreadLine + "\r\n"), std::string::npos) << file;
  EXPECT_EQ(s.handler_calls(), 1);
  // 0 means the name was queued. Names are matched by case, so `Menu` is refused with -1.
  EXPECT_EQ(s.library->queue_action("menu"), 0);
  EXPECT_EQ(s.library->queue_action("Menu"), -1);
}

// Parser errors of the embedded text and of drelk.toml come first, then the checks of their merged
// settings, then settings.toml, and the hotkeys last. `[foo.bar]` gets no line of its own beside
// `[foo]`.
TEST(StartUp, MessagesOfAllThreeSourcesComeInTheirOrder) {
  Session s;
  s.host.write_game_file("drelk.toml", "x\r\n\r\n[drelk]\nenabled = maybe\n[foo]\na = 1\n[foo.bar]\nb = 2\n");
  // The 2 saved settings in the log are the entries under `[keys]`; those in the ignored sections
  // are not counted. `enabled = 0` is ignored here too, so the actions still get bound.
  s.host.write_game_file("mods/drelk_brantel/settings.toml",
                         "oops\n[other]\nk = 1\n[keys]\nmenu = Bogus+F9\nnothing = F1\n[drelk]\nenabled = 0\n");
  // The embedded text is 9 + 8 + 10 = 27 bytes, newlines included.
  s.link(0, "bad line\n[drelk]\nbogus = 1\n");
  s.frame();
  Lines expected = {
      kBanner,
      "config: embedded 27 bytes, drelk.toml read",
      "config: 2 saved setting(s) read from mods\\drelk_brantel\\settings.toml",
      kModLine,
      "config: embedded config line 1: expected `key = value`",
      "config: drelk.toml line 1: expected `key = value`",
      "config: unknown setting `drelk.bogus`",
      "config: bad value for `drelk.enabled`: maybe",
      "config: unknown section `[foo]` (known: [drelk], [keys], [mod])",
      "config: settings.toml line 1: expected `key = value`",
      "config: settings.toml: section `[other]` ignored (only [mod...] and [keys] are read there)",
      "config: settings.toml: section `[drelk]` ignored (only [mod...] and [keys] are read there)",
      "config: `keys.menu` = Bogus+F9: unknown key name; keeping the default",
      "config: `keys.nothing`: no action has that name",
      "action `menu` on Ctrl+Shift+F9",
      "action `restore_defaults` on Ctrl+Shift+F8",
      kThreadLine,
      kNoBus,
  };
  EXPECT_EQ(s.log(), expected);
}

// A later source wins: drelk.toml can turn on what the embedded text turned off. A key without a
// section header counts as one of `[drelk]`.
TEST(StartUp, EnabledOffInTheHostTextAndOnAgainFromTheFile) {
  {
    Session s;
    // This file is there to be left alone: with the mod off, the log has no line about saved
    // settings.
    s.host.write_game_file("mods/drelk_brantel/settings.toml", "[keys]\nmenu = F7\n");
    s.link(0, "enabled = false");
    s.frame();
    EXPECT_EQ(s.log(), (Lines{kBanner, "config: embedded 15 bytes, drelk.toml not found",
                              "drelk.enabled = false: not running any actions"}));
    // -2 is the answer of a stopped mod, even for a name that exists. unload() then returns 1, as
    // there is nothing left to stop.
    EXPECT_EQ(s.library->queue_action("menu"), -2);
    EXPECT_EQ(s.library->unload(), 1);
    // One more call must not start the mod again or add a line to the three.
    s.frame();
    EXPECT_EQ(s.log().size(), 3u);
  }
  {
    Session s;
    // The value is read without regard to case, so `Yes` works like `yes`.
    s.host.write_game_file("drelk.toml", "[drelk]\nenabled = Yes\n");
    s.link(0, "enabled = false");
    s.frame();
    EXPECT_EQ(s.log().back(), kNoBus);
  }
}

TEST(StartUp, SecondOfTwoModsLogsBelowMods) {
  Session s;
  // Writing any file below mods creates the folder; without it the log file could not be made, as
  // the next test shows.
  s.host.write_game_file("mods/.keep", "");
  // The upper 16 bits hold the number of mods, the lower ones the index from 0, so this is shown
  // as `mod 1 of 2`.
  s.link(2u << 16);
  s.frame();
  EXPECT_EQ(s.log().front(), "DRelk 0.2.21 running drelk_brantel 1.0.0 (mod 1 of 2); game timestamp 0x6af783d4");
  EXPECT_TRUE(s.host.game_file_exists("mods/drelk_brantel.log"));
  EXPECT_FALSE(s.host.game_file_exists("drelk.log"));
}

TEST(StartUp, ALogFileThatCanNotBeMadeIsNamedOnTheDebugOutput) {
  struct Case {
    const char* what;
    std::uint32_t mod_slot;
    bool shut;  // no write rights in the game folder
    std::string config;
    Lines said;
  };
  // Errors 3 and 5 are the Windows codes for a path not found and for access denied. With
  // `log_file = false` no file is tried, so the same two conditions must give no message.
  const Case cases[] = {
      {"one of two mods, no mods folder",
       2u << 16,
       false,
       "",
       {"drelk: log: could not create mods\\drelk_brantel.log (error 3); the log goes to the debug output only"}},
      {"a game folder without write rights",
       0,
       true,
       "",
       {"drelk: log: could not create drelk.log (error 5); the log goes to the debug output only"}},
      {"log_file = false, no mods folder", 2u << 16, false, "log_file = false", {}},
      {"log_file = false, no write rights", 0, true, "log_file = false", {}},
  };
  for (const Case& c : cases) {
    Session s;
    if (c.shut) s.host.deny_writes("");
    s.link(c.mod_slot, c.config);
    s.frame();
    Lines said;
    // The debug output carries other lines as well, so only those with the log's own prefix are
    // compared.
    for (const std::string& line : s.host.debug_lines()) {
      if (line.rfind("drelk: log: ", 0) == 0) said.push_back(line);
    }
    EXPECT_EQ(said, c.said) << c.what;
    // The log goes on without its file.
    EXPECT_EQ(s.log().back(), kNoBus) << c.what;
    // With two mods this also proves that a failed mods\drelk_brantel.log does not fall back to
    // the name used for a single mod.
    EXPECT_FALSE(s.host.game_file_exists("drelk.log")) << c.what;
  }
}

// The sources are merged before a binding is parsed. A bad value in settings.toml therefore leads
// to the built-in default and not back to the valid F7 of drelk.toml.
TEST(StartUp, KeysSectionBindsFromTheLastSource) {
  struct Case {
    const char* what;
    std::string drelk_toml, settings_toml;
    Lines expected_tail;
  };
  const Case cases[] = {
      {"rebinding and NONE",
       "[keys]\nmenu = ctrl + f7\nrestore_defaults = NONE\n",
       "",
       {"action `menu` on Ctrl+F7", "action `restore_defaults` (unbound)"}},
      {"a bad binding in settings.toml hides a good one",
       "[keys]\nmenu = F7\n",
       "[keys]\nmenu = Ctrl+\n",
       {"config: `keys.menu` = Ctrl+: unknown key name; keeping the default", "action `menu` on Ctrl+Shift+F9",
        "action `restore_defaults` on Ctrl+Shift+F8"}},
      {"Menu in drelk.toml names no action",
       "[keys]\nMenu = F7\n",
       "",
       {"config: `keys.Menu`: no action has that name", "action `menu` on Ctrl+Shift+F9",
        "action `restore_defaults` on Ctrl+Shift+F8"}},
      {"Menu in settings.toml is lower-cased",
       "",
       "[keys]\nMenu = F7\n",
       {"action `menu` on F7", "action `restore_defaults` on Ctrl+Shift+F8"}},
      {"two actions on one combination",
       "[keys]\nrestore_defaults = Shift+Ctrl+F9\n",
       "",
       {"config: `menu` and `restore_defaults` share a hotkey; both will run", "action `menu` on Ctrl+Shift+F9",
        "action `restore_defaults` on Ctrl+Shift+F9"}},
  };
  for (const Case& c : cases) {
    Session s;
    if (!c.drelk_toml.empty()) s.host.write_game_file("drelk.toml", c.drelk_toml);
    if (!c.settings_toml.empty()) s.host.write_game_file("mods/drelk_brantel/settings.toml", c.settings_toml);
    s.link();
    s.frame();
    Lines log = s.log();
    // Two lines, the thread and the bus, follow the hotkey lines. The check comes first because
    // the iterators below would leave the vector if the log were shorter.
    ASSERT_GE(log.size(), c.expected_tail.size() + 2) << c.what;
    Lines tail(log.end() - static_cast<std::ptrdiff_t>(c.expected_tail.size()) - 2, log.end() - 2);
    EXPECT_EQ(tail, c.expected_tail) << c.what;
  }
}

// Lines of one letter, each an error of the parser.
std::string bad_lines(std::size_t count) {
  // Each line takes two bytes, the letter and its newline: 2048 lines make the 4096 bytes that the
  // log reports for the embedded text.
  std::string text(2 * count, 'x');
  for (std::size_t at = 1; at < text.size(); at += 2) text[at] = '\n';
  return text;
}

// Has to stay below 60, the smallest number of messages used below, or the unsigned differences
// for the left-out lines would wrap around.
constexpr std::size_t kShown = drelk::kMessagesPerSource;

// The messages of a source of bad lines: its first ones and the line counting the rest.
Lines first_errors(const std::string& source, std::size_t errors) {
  Lines lines;
  for (std::size_t line = 1; line <= kShown; ++line) {
    lines.push_back("config: " + source + " line " + std::to_string(line) + ": expected `key = value`");
  }
  lines.push_back("config: " + source + ": " + std::to_string(errors - kShown) + " more message(s) left out");
  return lines;
}

// Sources full of bad lines (the two small ones at their size limits): each
// shows its first messages and one line with the number left out, in
// start-up's order; so do the hotkey messages.
TEST(StartUp, EachSourceShowsItsFirstMessagesAndCountsTheRest) {
  // These entries produce hotkey messages, which are counted apart from the parser errors of
  // settings.toml although they stand in the same file.
  std::string unbound = "[keys]\n";
  for (int i = 0; i < 60; ++i) unbound += "nothing_" + std::to_string(i) + " = F1\n";
  std::size_t settings_errors = 100000;
  Session s;
  s.host.write_game_file("drelk.toml", bad_lines(32768));
  s.host.write_game_file("mods/drelk_brantel/settings.toml", bad_lines(settings_errors) + unbound);
  s.link(0, bad_lines(2048));
  s.frame();
  Lines expected = {kBanner, "config: embedded 4096 bytes, drelk.toml read",
                    "config: 60 saved setting(s) read from mods\\drelk_brantel\\settings.toml", kModLine};
  for (const Lines& part : {first_errors("embedded config", 2048), first_errors("drelk.toml", 32768),
                            first_errors("settings.toml", settings_errors)}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // The messages follow the order of the entries in the file, so the first ones shown are
  // nothing_0, nothing_1 and so on.
  for (std::size_t i = 0; i < kShown; ++i) {
    expected.push_back("config: `keys.nothing_" + std::to_string(i) + "`: no action has that name");
  }
  expected.push_back("config: actions and hotkeys: " + std::to_string(60 - kShown) + " more message(s) left out");
  expected.insert(expected.end(), {"action `menu` on Ctrl+Shift+F9", "action `restore_defaults` on Ctrl+Shift+F8",
                                   kThreadLine, kNoBus});
  EXPECT_EQ(s.log(), expected);
}

// A name queued while start-up holds the busy byte is taken by the first tick,
// which runs in the next call, not in the start-up call.
TEST(StartUp, FirstTickComesWithTheNextCall) {
  Session s;
  s.link();
  std::atomic<bool> in_start_up{false}, queued{false};
  // The hook is a plain function pointer with a context, so the lambda can't capture and reaches
  // both flags through this struct.
  struct Gate {
    std::atomic<bool>* in_start_up;
    std::atomic<bool>* queued;
  } gate{&in_start_up, &queued};
  // Holds start-up inside a counter read until the other thread has queued its name. Once `queued`
  // is set, later reads return at once.
  s.host.on_counter_read(
      [](void* context) {
        auto* g = static_cast<Gate*>(context);
        if (g->queued->load()) return;
        g->in_start_up->store(true);
        while (!g->queued->load()) std::this_thread::yield();
      },
      &gate);
  std::thread other([&] {
    while (!in_start_up) std::this_thread::yield();
    // While the busy byte is held an unknown name is accepted with 0 and looked up later. EXPECT
    // lets the thread go on after a failure; if it stopped here, `queued` would stay false and
    // start-up would spin forever.
    EXPECT_EQ(s.library->queue_action("bogus"), 0);
    queued = true;
  });
  s.frame();
  other.join();
  // `gate` is destroyed before `s`, so the hook must not keep pointing at it.
  s.host.on_counter_read(nullptr, nullptr);
  EXPECT_EQ(s.log().back(), kNoBus);
  s.frame();
  EXPECT_EQ(s.log().back(), "no action `bogus` to run");
}

}  // namespace
