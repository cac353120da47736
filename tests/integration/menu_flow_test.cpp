// Whole sessions through the exported entry points: the home thread, hotkeys,
// named requests, the menu's hold on presses, the profiler and unload.
#include <gtest/gtest.h>

#include <algorithm>

#include "session.h"

namespace {

using bench::Session;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kCtrl = 0x11, kShift = 0x10, kAlt = 0x12, kF8 = 0x77, kF9 = 0x78;
const std::vector<std::uint8_t> kRestoreDefaults = {kCtrl, kShift, kF8};
const std::vector<std::uint8_t> kMenu = {kCtrl, kShift, kF9};
const std::string kSettingsOff = "Brantel: peds=0m, cars=0m, traffic cap=false";
constexpr std::uint32_t kHome = Session::kGameThread, kOther = 2000;

int count(const Lines& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class MenuFlow : public ::testing::Test {
 protected:
  MenuFlow() {
    s.game.set_notice_facility(true);
    s.game.spawn_player();
    s.link();
    s.frame();  // start-up
    s.fresh_log();
  }
  // Holds keys for one frame on `thread`, then releases them on the same thread.
  void tap_on(std::uint32_t thread, const std::vector<std::uint8_t>& keys) {
    for (auto k : keys) s.key_down(k);
    s.advance(16);
    s.frame(thread);
    for (auto k : keys) s.key_up(k);
    s.advance(16);
    s.frame(thread);
  }
  Session s;
};

TEST_F(MenuFlow, OpenMenuDropsOtherPresses) {
  s.tap(kMenu);
  s.tap(kRestoreDefaults);
  s.tap(kMenu);  // closed again
  s.play(200);
  EXPECT_EQ(count(s.log(), kSettingsOff), 0);
  s.tap(kRestoreDefaults);
  EXPECT_EQ(count(s.log(), kSettingsOff), 1);
}

TEST_F(MenuFlow, SteadyTickAllocatesNothing) {
  s.tap(kMenu);
  s.tap({0x28});  // Down: "Mehr FPS"
  s.tap({0x0D});  // Enter: the removal timer now exists, not due for 1500 ms
  s.tap(kMenu);   // menu closed
  s.frame();
  auto before = s.host.memory();
  for (int i = 0; i < 50; ++i) {
    s.advance(16);
    s.frame();
  }
  auto after = s.host.memory();
  EXPECT_EQ(after.alloc_calls - before.alloc_calls, 0);
  EXPECT_EQ(after.realloc_calls - before.realloc_calls, 0);
  EXPECT_EQ(after.live_blocks, before.live_blocks);
}

TEST(Unload, SwitchesTheModOffAndLogsItsLines) {
  Session s;
  s.game.spawn_player();
  s.link();
  s.frame();
  s.tap(kMenu);
  s.tap({0x28});
  s.tap({0x0D});  // "Mehr FPS": caps on, the timer runs
  s.fresh_log();
  s.game.clear_calls();
  EXPECT_EQ(s.library->unload(), 0);
  EXPECT_EQ(s.fresh_log(),
            (Lines{"unloading: a hot-reload host stops this copy of the mod", kSettingsOff, "unloaded"}));
  EXPECT_EQ(s.game.calls("clear traffic cap").size(), 1u);
  EXPECT_EQ(s.game.calls("clear parked cap").size(), 1u);
  EXPECT_EQ(s.library->unload(), 1);
  s.play(3000);
  EXPECT_TRUE(s.fresh_log().empty());
  EXPECT_TRUE(s.game.calls("current activity").empty());  // no removal pass any more
  EXPECT_EQ(s.handler_calls() > 0, true);
}

}  // namespace
