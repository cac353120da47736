// Start-up of a mod with many actions (tests/bench/many_actions_mod.cpp) and a
// `[keys]` section that gives every kind of message about them: the log, line
// by line as many_actions_startup.txt holds it, and the actions found by name.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/bench/many_actions_settings.h"

namespace {

using Lines = std::vector<std::string>;

constexpr std::uint32_t kActions = 100;

// The lines of a file of this folder.
Lines lines_of(const std::string& name) {
  std::ifstream file(DRELK_SOURCE_DIR "/tests/integration/" + name);
  Lines lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// With 40 actions the messages kept end among the shared hotkeys, with 100
// among the registration's.
TEST(ManyActions, StartUpLogsEveryMessageInItsPlace) {
  for (std::uint32_t actions : {40u, kActions}) {
    testbench::Session s;
    many_actions::prepare(s, actions, actions);
    s.frame();
    std::string file = "many_actions_startup_" + std::to_string(actions) + ".txt";
    Lines expected = lines_of(file);
    ASSERT_FALSE(expected.empty()) << file;
    EXPECT_EQ(s.log(), expected) << file;
  }
}

TEST(ManyActions, EveryActionIsFoundByItsName) {
  testbench::Session s;
  many_actions::prepare(s, kActions, kActions);
  s.frame();
  for (std::uint32_t action = 0; action < kActions; ++action) {
    EXPECT_EQ(s.library->queue_action(many_actions::action_name(action)), DRELK_QUEUE_QUEUED) << action;
  }
  EXPECT_EQ(s.library->queue_action("menu"), DRELK_QUEUE_QUEUED);
  for (const char* name : {"action_0100", "action_010", "action_00000", "Action-0", "missing_0000", ""}) {
    EXPECT_EQ(s.library->queue_action(name), DRELK_QUEUE_NO_SUCH_ACTION) << name;
  }
}

}  // namespace
