// The players' example settings files (release/*.example) as a player uses
// them: copied into the game's folder, as they come and with every left-out
// setting taken in, they start the mod as it starts without them, with every
// setting at its default, and no line of them is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "drelk/settings_sources.h"
#include "testbench/session.h"
#include "tests/package/release_files.h"
#include "tests/unit/linked.h"

namespace {

using testbench::Session;
using Lines = std::vector<std::string>;

std::string example(const std::string& name) { return release_file(name); }

// The text with each left-out setting or section (a `#` right before a name
// or a `[`) taken in.
std::string taken_in(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1 && line[0] == '#' && (std::isalpha(static_cast<unsigned char>(line[1])) || line[1] == '['))
      line.erase(0, 1);
    out += line + "\n";
  }
  return out;
}

// A start-up's log messages, the game folder holding `text` at `place` (none when empty).
Lines start_with(const std::string& place, const std::string& text, bool* log_file_made = nullptr) {
  Session s;
  if (!place.empty()) s.host.write_game_file(place, text);
  s.link();
  s.frame();
  if (log_file_made != nullptr) *log_file_made = s.host.game_file_exists("drelk.log");
  return s.log();
}

bool names_the_sources(const std::string& message) {
  return message.rfind("config: embedded ", 0) == 0 ||
         (message.rfind("config: ", 0) == 0 &&
          message.find(" saved setting(s) read from mods\\drelk_brantel\\settings.toml") != std::string::npos);
}

TEST(PlayerExamples, EachStartsTheModAsWithoutItAndNoLineIsRefused) {
  struct Case {
    const char* example;
    const char* place;
    const char* read;  // the line that shows the file was read
  };
  const Case cases[] = {
      {"drelk.toml.example", "drelk.toml", "config: embedded 0 bytes, drelk.toml read"},
      {"settings.toml.example", "mods/drelk_brantel/settings.toml", " saved setting(s) read from "},
  };
  Lines plain = start_with("", "");
  std::erase_if(plain, names_the_sources);
  ASSERT_FALSE(plain.empty());
  for (const Case& c : cases) {
    for (bool take_in : {false, true}) {
      std::string what = std::string(c.example) + (take_in ? ", every left-out setting taken in" : ", as it comes");
      std::string text = example(c.example);
      bool log_file_made = false;
      Lines log = start_with(c.place, take_in ? taken_in(text) : text, &log_file_made);
      bool read = std::any_of(log.begin(), log.end(),
                              [&](const std::string& m) { return m.find(c.read) != std::string::npos; });
      EXPECT_TRUE(read) << what;
      std::erase_if(log, names_the_sources);
      EXPECT_EQ(log, plain) << what;
      EXPECT_TRUE(log_file_made) << what;
    }
  }
}

class DrelkTomlExample : public Linked {};

// Every framework setting starts away from its default in the host's text;
// drelk.toml, read after it, must bring each one back.
TEST_F(DrelkTomlExample, SetsEachFrameworkSettingToItsDefault) {
  const std::string elsewhere =
      "enabled = false\nlog_file = false\nupdate = false\nprofile_actions = true\nprofile_ms = 7\n"
      "model_wait_ms = 9\n";
  std::memcpy(DRELK_LINK.config_text, elsewhere.data(), elsewhere.size() + 1);
  std::string text = example("drelk.toml.example");
  for (const std::string& variant : {text, taken_in(text)}) {
    host.write_game_file("drelk.toml", variant);
    drelk::FrameworkSources sources = drelk::read_framework_sources(DRELK_LINK.config_text);
    const drelk::FrameworkSettings defaults;
    EXPECT_TRUE(sources.framework_file_found);
    EXPECT_EQ(sources.settings.enabled, defaults.enabled);
    EXPECT_EQ(sources.settings.log_file, defaults.log_file);
    EXPECT_EQ(sources.settings.update, defaults.update);
    EXPECT_EQ(sources.settings.profile_actions, defaults.profile_actions);
    EXPECT_EQ(sources.settings.profile_ms, defaults.profile_ms);
    EXPECT_EQ(sources.settings.model_wait_ms, defaults.model_wait_ms);
    EXPECT_EQ(sources.messages.take_lines().size(), 0u);
  }
  std::memset(DRELK_LINK.config_text, 0, sizeof DRELK_LINK.config_text);
}

}  // namespace
