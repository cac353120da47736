// A host and a game the mod can't work with: a service left out, another game
// build, a game module that is not there. Start-up says why in one line and
// the mod stays stopped; the entry points keep their results and the hook
// keeps passing every call on, without one call into the game.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "testbench/no_faults.h"
#include "testbench/process.h"
#include "testbench/session.h"

namespace {

using testbench::Session;

void* g_null_cell = nullptr;

struct Case {
  std::string what;
  std::function<void(Session&)> bend;  // applied after linking
  std::string line;                    // the one line that says why; empty: the mod runs
  bool in_log_file;                    // the line reaches drelk.log too
  bool silent = false;                 // the mod stops without a word: there is nowhere to say it
  std::int32_t queued = -2;            // what drelk_queue_action answers afterwards
};

void with_system_memory(Session& s, testbench::Process& process) {
  testbench::load_kernelbase(process);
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
         ASSERT_NE(testbench::map_memory(kNothingThere, 0x100000, testbench::memory::kReadWrite), nullptr);
         s.library->link().game_base = kNothingThere;
       },
       "game: the game's memory at 0x5a0000000000 is not there to be read" + kDoesNotRun, true},
  };
}

// The service fields by name, from the header's list of them.
struct ServiceField {
  const char* name;
  std::size_t offset;
};
#define NAMED_SERVICE(field) {#field, offsetof(drelk_link_table, field)},
constexpr ServiceField kNamedServices[] = {DRELK_LINK_SERVICES(NAMED_SERVICE)};
#undef NAMED_SERVICE

void*& link_word(Session& s, std::size_t offset) {
  return *reinterpret_cast<void**>(reinterpret_cast<char*>(&s.library->link()) + offset);
}

// For every pointer-sized field of the LinkTable from `alloc` to `config_text`
// (all services but the one unused field): the field left null, and its cell
// holding null. Without debug output there is nobody to tell.
std::vector<Case> missing_services() {
  std::vector<Case> out;
  for (std::size_t at = offsetof(drelk_link_table, alloc); at < offsetof(drelk_link_table, config_text); at += 8) {
    if (at == offsetof(drelk_link_table, unused_120)) continue;
    const ServiceField* named = nullptr;
    for (const ServiceField& field : kNamedServices) {
      if (field.offset == at) named = &field;
    }
    EXPECT_NE(named, nullptr) << "the service at " << at << " is not in DRELK_LINK_SERVICES";
    if (named == nullptr) continue;
    const std::string name = named->name;
    const std::string line = "drelk: link: the host left the service `" + name + "` empty" + kDoesNotRun;
    const bool silent = name == "debug_output";
    out.push_back(
        {"the field " + name + " left null", [at](Session& s) { link_word(s, at) = nullptr; }, line, false, silent});
    out.push_back({"the cell of " + name + " holding null", [at](Session& s) { link_word(s, at) = &g_null_cell; }, line,
                   false, silent});
  }
  // A first call while the host has filled nothing but `continuation`: the
  // link is not usable, so the mod stops for good without a word.
  out.push_back({"ready 0, nothing but continuation filled",
                 [](Session& s) {
                   drelk_link_table& table = s.library->link();
                   std::uint64_t continuation = table.continuation;
                   std::memset(reinterpret_cast<char*>(&table) + offsetof(drelk_link_table, ready), 0,
                               sizeof table - offsetof(drelk_link_table, ready));
                   table.continuation = continuation;
                 },
                 "", false, true, -3});
  return out;
}

TEST(UnknownGame, StartUpSaysWhyInOneLineAndTheModStaysStopped) {
  std::vector<Case> all = cases();
  for (Case& c : missing_services()) all.push_back(std::move(c));
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    Session s;
    testbench::Process process;
    with_system_memory(s, process);
    s.link();
    c.bend(s);
    s.frame();
    s.frame();
    std::vector<std::string> debug = s.host.debug_lines();
    if (c.line.empty() && !c.silent) {
      EXPECT_EQ(s.library->queue_action("menu"), 0);
      EXPECT_EQ(s.library->unload(), 0);
      testbench::release_memory(0x5A0000000000);
      continue;
    }
    std::size_t saying = std::count_if(debug.begin(), debug.end(), [&](const std::string& line) {
      return line.size() >= c.line.size() && line.compare(line.size() - c.line.size(), c.line.size(), c.line) == 0;
    });
    if (c.silent) {
      EXPECT_TRUE(debug.empty()) << testing::PrintToString(debug);
    } else {
      EXPECT_EQ(saying, 1u) << testing::PrintToString(debug);
    }
    bool logged =
        s.host.game_file_exists("drelk.log") && s.host.read_game_file("drelk.log").find(c.line) != std::string::npos;
    EXPECT_EQ(logged, c.in_log_file);
    EXPECT_EQ(s.handler_calls(), 2);
    EXPECT_EQ(s.library->queue_action("menu"), c.queued);
    EXPECT_EQ(s.library->unload(), 1);
    s.frame();
    EXPECT_EQ(s.handler_calls(), 3);
    EXPECT_TRUE(s.game.calls().empty());
    EXPECT_TRUE(testbench::no_faults(s.game));
    testbench::release_memory(0x5A0000000000);
  }
}

}  // namespace
