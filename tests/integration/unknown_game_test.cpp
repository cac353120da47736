// A host and a game the mod can't work with: a service left out, another game
// build, a game module that is not there. Start-up says why in one line and
// the mod stays stopped; the entry points keep their results and the hook
// keeps passing every call on, without one call into the game.
#include <gtest/gtest.h>

#include <functional>

#include "process.h"
#include "session.h"

namespace {

using bench::Session;

void* g_null_cell = nullptr;

struct Case {
  const char* what;
  std::function<void(Session&)> bend;  // applied after linking
  std::string line;                    // the one line that says why; empty: the mod runs
  bool in_log_file;                    // the line reaches drelk.log too
};

void with_system_memory(Session& s, bench::Process& process) {
  bench::load_kernelbase(process);
  s.library->enter_process(process.peb());
}

const std::string kDoesNotRun = "; the mod does not run";

std::vector<Case> cases() {
  constexpr std::uint64_t kNothingThere = 0x5A0000000000;
  return {
      {"the bench's game, with the system's memory query", [](Session&) {}, "", true},
      {"another game build", [](Session& s) { s.library->link().game_timestamp = 0x12345678; },
       "game: build 0x12345678 is not the build this mod knows (0x6af783d4)" + kDoesNotRun, true},
      {"another game build with a GameTable",
       [](Session& s) {
         static unsigned char table[276] = {'D', 'R', 'L', 'K', 'G', 'T', 'B', '1', 1};
         s.library->game_table_slot() = reinterpret_cast<drelk::GameTable*>(table);
         s.library->link().game_timestamp = 0x6AF783D5;
       },
       "game: build 0x6af783d5 is not the build this mod knows (0x6af783d4)" + kDoesNotRun, true},
      {"game_base 0", [](Session& s) { s.library->link().game_base = 0; },
       "game: no game module at 0x0 (game_base must be its load address)" + kDoesNotRun, true},
      {"game_base where nothing is mapped", [](Session& s) { s.library->link().game_base = kNothingThere; },
       "game: the game's memory at 0x5a0000000000 is not there to be read" + kDoesNotRun, true},
      {"a game module shorter than the game's",
       [](Session& s) {
         ASSERT_NE(bench::map_memory(kNothingThere, 0x100000, bench::memory::kReadWrite), nullptr);
         s.library->link().game_base = kNothingThere;
       },
       "game: the game's memory at 0x5a0000000000 is not there to be read" + kDoesNotRun, true},
      {"a service field left null", [](Session& s) { s.library->link().sleep_ms = nullptr; },
       "drelk: link: the host left the service `sleep_ms` empty" + kDoesNotRun, false},
      {"a service cell that holds null",
       [](Session& s) { s.library->link().perf_counter = reinterpret_cast<drelk::CounterFn*>(&g_null_cell); },
       "drelk: link: the host left the service `perf_counter` empty" + kDoesNotRun, false},
  };
}

TEST(UnknownGame, StartUpSaysWhyInOneLineAndTheModStaysStopped) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Session s;
    bench::Process process;
    with_system_memory(s, process);
    s.link();
    c.bend(s);
    s.frame();
    s.frame();
    std::vector<std::string> debug = s.host.debug_lines();
    if (c.line.empty()) {
      EXPECT_EQ(s.library->queue_action("menu"), 0);
      EXPECT_EQ(s.library->unload(), 0);
      bench::release_memory(0x5A0000000000);
      continue;
    }
    std::size_t saying = std::count_if(debug.begin(), debug.end(), [&](const std::string& line) {
      return line.size() >= c.line.size() && line.compare(line.size() - c.line.size(), c.line.size(), c.line) == 0;
    });
    EXPECT_EQ(saying, 1u) << testing::PrintToString(debug);
    bool logged =
        s.host.game_file_exists("drelk.log") && s.host.read_game_file("drelk.log").find(c.line) != std::string::npos;
    EXPECT_EQ(logged, c.in_log_file);
    EXPECT_EQ(s.handler_calls(), 2);
    EXPECT_EQ(s.library->queue_action("menu"), -2);
    EXPECT_EQ(s.library->unload(), 1);
    s.frame();
    EXPECT_EQ(s.handler_calls(), 3);
    EXPECT_TRUE(s.game.calls().empty());
    EXPECT_TRUE(s.game.faults().empty());
    bench::release_memory(0x5A0000000000);
  }
}

}  // namespace
