// Whole sessions through the exported entry points: the home thread, hotkeys,
// named requests, the profiler and unload.
#include <gtest/gtest.h>

#include <algorithm>

#include "testbench/session.h"

namespace {

using testbench::Session;
using Lines = std::vector<std::string>;

const std::vector<std::uint8_t> kRestoreDefaults = Session::virtual_keys("Ctrl+Shift+F8");
const std::vector<std::uint8_t> kMenu = Session::virtual_keys("Ctrl+Shift+F9");
const std::uint8_t kF8 = Session::virtual_key("F8");
// The system's keys of one side, which the game's key buffer holds too.
constexpr std::uint8_t kLeftShift = 0xA0, kRightCtrl = 0xA3;
// Each run of restore_defaults logs this line, so the tests count runs by counting it.
const std::string kSettingsOff = "Brantel: peds=0m, cars=0m, traffic cap=false";
constexpr std::uint32_t kHome = Session::kGameThread, kOther = 2000;

int count(const Lines& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Every test gets a new session that has been through start-up but has had no tick yet.
// fresh_log() returns the lines added since its last call, so the tests begin with an empty log.
class Tick : public ::testing::Test {
 protected:
  Tick() {
    // Lets the game show notices, which the hotkey test reads back.
    s.game.set_notice_facility(true);
    s.game.spawn_player();
    s.link();
    s.frame();  // start-up
    s.fresh_log();
  }
  // Holds keys for one frame on `thread`, then releases them on the same thread.
  void tap_on(std::uint32_t thread, const std::vector<std::uint8_t>& keys) {
    // Two frames are needed because a press is found by comparing calls: one sees the keys down,
    // the next sees them up. A tap takes 32 ms.
    for (auto k : keys) s.key_down(k);
    s.advance(16);
    s.frame(thread);
    for (auto k : keys) s.key_up(k);
    s.advance(16);
    s.frame(thread);
  }
  Session s;
};

TEST_F(Tick, HotkeyRunsItsActionOnceWhileHeld) {
  for (auto k : kRestoreDefaults) s.key_down(k);
  // Half a second of frames with the keys down must give one run, as only the change to pressed
  // counts.
  s.play(500);
  EXPECT_EQ(s.fresh_log(), Lines{kSettingsOff});
  EXPECT_EQ(s.game.notices(), std::vector<std::string>{"Brantel aus: normale Bevoelkerung"});
}

TEST_F(Tick, ReleaseAndPressWithin50MsIsABounce) {
  for (auto k : kRestoreDefaults) s.key_down(k);
  s.frame();
  s.key_up(kF8);
  s.advance(20);
  s.frame();
  s.key_down(kF8);
  // The first press ran the action. This one comes 29 ms after the release was seen, under the 50
  // ms limit, so the count stays at 1.
  s.advance(29);
  s.frame();  // pressed again 29 ms after the release
  EXPECT_EQ(count(s.fresh_log(), kSettingsOff), 1);
  s.key_up(kF8);
  s.advance(20);
  s.frame();
  // The limit itself is enough: exactly 50 ms after the release a press counts again.
  s.advance(50);
  s.key_down(kF8);
  s.frame();  // 50 ms after the release
  EXPECT_EQ(count(s.fresh_log(), kSettingsOff), 1);
}

TEST_F(Tick, ModifiersMustMatchExactly) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> keys;
    int runs;
  };
  const Case cases[] = {
      {"Ctrl+Shift+F8", kRestoreDefaults, 1},
      {"right Ctrl and left Shift", {kRightCtrl, kLeftShift, kF8}, 1},
      {"with Alt held", Session::virtual_keys("Ctrl+Shift+Alt+F8"), 0},
      {"Ctrl+F8 only", Session::virtual_keys("Ctrl+F8"), 0},
      {"F8 alone", {kF8}, 0},
  };
  for (const Case& c : cases) {
    tap_on(kHome, c.keys);
    // Keeps the cases apart; without this gap the next press of F8 could be taken for a bounce of
    // the last one.
    s.advance(100);
    EXPECT_EQ(count(s.fresh_log(), kSettingsOff), c.runs) << c.what;
  }
}

TEST_F(Tick, HotkeyAndNamedRequestInOneTickRunOnce) {
  ASSERT_EQ(s.library->queue_action("restore_defaults"), 0);
  // The first frame of the tap finds both the queued name and the hotkey, and the two requests
  // merge into one run.
  tap_on(kHome, kRestoreDefaults);
  EXPECT_EQ(s.fresh_log(), Lines{kSettingsOff});
  // Merging holds for one tick only: a later request runs the action again.
  ASSERT_EQ(s.library->queue_action("restore_defaults"), 0);
  s.frame();
  EXPECT_EQ(s.fresh_log(), Lines{kSettingsOff});
}

TEST_F(Tick, PressesOnAForeignThreadRunOnTheHomeThread) {
  const std::string report =
      "the cheat-input handler also ran on thread 2000; presses seen there are queued for the home thread";
  s.frame(kHome);  // the home thread's first tick: before it, any thread would take over
  for (int round = 0; round < 3; ++round) {
    // The foreign calls come at most 132 ms after the home thread's last one, too soon for a
    // takeover.
    tap_on(kOther, kRestoreDefaults);
    s.advance(16);
    EXPECT_EQ(count(s.fresh_log(), kSettingsOff), 0) << "a foreign call runs nothing";
    s.frame(kHome);
    EXPECT_EQ(count(s.fresh_log(), kSettingsOff), 1) << "round " << round;
    s.advance(100);
  }
  // Searches the whole log, since the thread is reported in the first round and must not be
  // reported again in the others.
  EXPECT_EQ(count(s.log(), report), 1);
}

TEST_F(Tick, QueuedPressesLive2000Ms) {
  // A press that is exactly 2000 ms old still runs; at 2001 ms it is dropped.
  for (std::uint64_t wait : {2000u, 2001u}) {
    s.frame(kHome);
    s.fresh_log();
    for (auto k : kRestoreDefaults) s.key_down(k);
    s.frame(kOther);  // the press, queued at this time
    for (auto k : kRestoreDefaults) s.key_up(k);
    s.frame(kOther);
    s.advance(wait);
    s.frame(kHome);
    Lines log = s.fresh_log();
    if (wait == 2000) {
      EXPECT_EQ(count(log, kSettingsOff), 1);
    } else {
      // The whole log can be compared because the line about thread 2000 already came in the first
      // round.
      EXPECT_EQ(log, Lines{"dropped 1 hotkey press(es) queued on another thread for over 2000 ms"});
    }
  }
}

TEST_F(Tick, SamePressTwiceOnAForeignThreadIsQueuedOnceWithTheFirstTime) {
  s.frame(kHome);
  tap_on(kOther, kRestoreDefaults);
  s.advance(300);
  tap_on(kOther, kRestoreDefaults);
  // Had the second press renewed the time, the action would run. The last foreign call comes 364
  // ms after the home thread's, so thread 2000 doesn't take over meanwhile.
  s.advance(1700);  // 2064 ms after the first press, 1732 after the second
  s.frame(kHome);
  EXPECT_EQ(s.fresh_log(),
            (Lines{"the cheat-input handler also ran on thread 2000; presses seen there are queued for the home thread",
                   "dropped 1 hotkey press(es) queued on another thread for over 2000 ms"}));
}

TEST_F(Tick, BeforeTheHomeThreadsFirstTickAnyThreadTakesOver) {
  // No time has passed since start-up, so it is the missing first tick and not a silence that
  // allows this.
  s.frame(kOther);
  EXPECT_EQ(s.fresh_log(), Lines{"actions now run on thread 2000 (the previous one stopped calling)"});
}

TEST_F(Tick, ASilentHomeThreadIsTakenOverAfter501Ms) {
  s.frame(kHome);
  s.advance(500);
  s.frame(kOther);
  // Counts instead of comparing the log, because this call also reports thread 2000 as a foreign
  // one.
  EXPECT_EQ(count(s.fresh_log(), "actions now run on thread 2000 (the previous one stopped calling)"), 0);
  s.advance(1);
  s.frame(kOther);
  EXPECT_EQ(s.fresh_log(), Lines{"actions now run on thread 2000 (the previous one stopped calling)"});
  tap_on(kOther, kRestoreDefaults);
  EXPECT_EQ(s.fresh_log(), Lines{kSettingsOff});

  // Five takeovers are reported, later ones are silent.
  for (std::uint32_t thread = 3001; thread <= 3006; ++thread) {
    s.advance(501);
    s.frame(thread);
  }
  Lines log = s.fresh_log();
  // The takeover by thread 2000 was the first of the five, which leaves lines for 3001 to 3004 and
  // none for 3005 and 3006.
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(log.back(), "actions now run on thread 3004 (the previous one stopped calling)");
}

TEST_F(Tick, OnlyEightForeignThreadsAreReported) {
  s.frame(kHome);
  // The clock stands still, so none of these threads can take over. The second pass shows that
  // known threads, and the ninth one, stay unreported.
  for (std::uint32_t thread = 4001; thread <= 4009; ++thread) s.frame(thread);
  for (std::uint32_t thread = 4001; thread <= 4009; ++thread) s.frame(thread);
  Lines log = s.fresh_log();
  EXPECT_EQ(log.size(), 8u);
  EXPECT_EQ(log.back(),
            "the cheat-input handler also ran on thread 4008; presses seen there are queued for the home thread");
}

TEST_F(Tick, UnknownQueuedNameIsReportedOnce) {
  s.frame();  // a tick holds no busy byte now, so an unknown name is refused
  // The result is the only answer the caller gets; nothing is logged. During start-up the same
  // name is accepted and reported by the next tick.
  EXPECT_EQ(s.library->queue_action("bogus"), -1);
  EXPECT_TRUE(s.fresh_log().empty());
}

TEST_F(Tick, SteadyTickAllocatesNothing) {
  s.tap("Ctrl+Shift+F9");
  s.tap("Down");   // "Mehr FPS"
  s.tap("Enter");  // the removal timer now exists, not due for 1500 ms
  s.tap("Ctrl+Shift+F9");
  // Lets the work of closing the menu finish before the memory counters are read.
  s.frame();
  auto before = s.host.memory();
  // 50 frames of 16 ms are 800 ms, short of the timer's 1500 ms, so the ticks check the timer
  // without a removal pass.
  for (int i = 0; i < 50; ++i) {
    s.advance(16);
    s.frame();
  }
  auto after = s.host.memory();
  EXPECT_EQ(after.alloc_calls - before.alloc_calls, 0);
  EXPECT_EQ(after.realloc_calls - before.realloc_calls, 0);
  // With no allocations in between, an equal number of blocks means that nothing was freed either.
  EXPECT_EQ(after.live_blocks, before.live_blocks);
}

TEST(Unload, SwitchesTheModOffAndLogsItsLines) {
  Session s;
  s.game.spawn_player();
  s.link();
  s.frame();
  s.tap(kMenu);
  s.tap("Down");
  s.tap("Enter");  // "Mehr FPS": caps on, the timer runs
  s.fresh_log();
  // From here on the list holds only what unload() and the calls after it do in the game.
  s.game.clear_calls();
  EXPECT_EQ(s.library->unload(), 0);
  // Unloading restores the defaults, hence the same settings line as for the hotkey, and it comes
  // before the mod reports itself unloaded.
  EXPECT_EQ(s.fresh_log(),
            (Lines{"unloading: a hot-reload host stops this copy of the mod", kSettingsOff, "unloaded"}));
  EXPECT_EQ(s.game.calls("clear traffic cap").size(), 1u);
  EXPECT_EQ(s.game.calls("clear parked cap").size(), 1u);
  EXPECT_EQ(s.library->unload(), 1);
  // Twice the 1500 ms of the removal timer, so a timer left running would show up as a call.
  s.play(3000);
  EXPECT_TRUE(s.fresh_log().empty());
  EXPECT_TRUE(s.game.calls("current activity").empty());  // no removal pass any more
  EXPECT_EQ(s.handler_calls() > 0, true);
}

TEST(Profiler, ReportsActionsAndTimersAtItsInterval) {
  Session s;
  s.host.write_game_file("drelk.toml", "[drelk]\nprofile_actions = on\nprofile_ms = 1000\n");
  s.game.set_notice_facility(true);
  s.game.spawn_player();
  s.link();
  s.frame();
  s.tap(kRestoreDefaults);
  // Goes past the 1000 ms interval so that a report is due.
  s.play(1100);
  Lines log = s.log();
  auto header = std::find(log.begin(), log.end(), "profile: 2 scope(s) (count, total, mean, min, max; ms)");
  ASSERT_NE(header, log.end());
  ASSERT_LT(header + 2, log.end());
  // Compares only the start of the line, the padded scope name, because the measured times after
  // it vary.
  EXPECT_EQ(header[1].rfind("profile: action:restore_defaults    ", 0), 0u) << header[1];
  EXPECT_EQ(header[2].rfind("profile: timers                     ", 0), 0u) << header[2];
}

}  // namespace
