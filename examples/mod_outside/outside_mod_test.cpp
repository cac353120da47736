// The mod on the test bench, through a fresh copy of its native library: the
// hotkey waves in the log and on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testbench/session.h"

namespace {

using Lines = std::vector<std::string>;

bool has_line(const Lines& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(OutsideMod, TheHotkeyWavesInTheLogAndOnScreen) {
  testbench::Session s(DRELK_OUTSIDE_LIBRARY);
  s.game.spawn_player();
  s.link();
  s.frame();
  EXPECT_TRUE(has_line(s.log(), "mod: drelk_outside 1.0.0: waves on a hotkey"));
  EXPECT_TRUE(has_line(s.log(), "action `wave` on Ctrl+Shift+F4"));
  s.fresh_log();
  s.tap("Ctrl+Shift+F4");
  EXPECT_EQ(s.fresh_log(), (Lines{"outside: waving"}));
  EXPECT_EQ(s.game.notices(), (Lines{"Hello from outside"}));
}

}  // namespace
