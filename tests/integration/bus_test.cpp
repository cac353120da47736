// The bus through whole library copies: start-up attaches to the real region
// at its fixed address in this process, every tick beats, unload withdraws the
// exports, and other mods call the command entry found in the slot. Several
// copies share one host, as under a host that runs several mods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "bus_region.h"
#include "family.h"
#include "process.h"

namespace {

using Lines = std::vector<std::string>;
namespace bus = bench::bus;

using Entry = std::int32_t(DRELK_HOSTCALL*)(std::uintptr_t reserved, const std::uint8_t* name, std::size_t name_length,
                                            const std::uint8_t* arguments, std::size_t arguments_length,
                                            std::uint8_t* answer, std::size_t capacity, std::size_t* answer_length);

std::string at_line(std::uint64_t address, int slot, std::uint32_t generation, int others) {
  char line[200];
  std::snprintf(line, sizeof line, "bus: at 0x%llx, mod slot %d (generation %u), 0 export(s); %d other mod(s) running",
                static_cast<unsigned long long>(address), slot, generation, others);
  return line;
}

const std::string kNoSlot = "bus: every mod slot is taken; events and exports stay inside this mod";
const std::string kName = "drelk_brantel";
const std::uint64_t kFirst = bus::kCandidates[0];

struct Call {
  std::int32_t code;
  std::size_t length;
};

Call call(Entry entry, const std::string& name, const std::string& arguments) {
  std::uint8_t answer[64];
  std::size_t length = 0xBAD;
  std::int32_t code = entry(0, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
                            reinterpret_cast<const std::uint8_t*>(arguments.data()), arguments.size(), answer,
                            sizeof answer, &length);
  return {code, length};
}

class BusFamily : public ::testing::Test {
 protected:
  BusFamily() { fresh(); }
  ~BusFamily() override {
    family.reset();
    bus::release_regions();
  }

  // A new host and game with the memory imports given, and nothing at the candidates.
  void fresh(bus::MemoryImports imports = {}) {
    family.reset();
    bus::release_regions();
    family = std::make_unique<bench::Family>();
    bus::provide_memory_imports(family->game, imports);
  }
  // Loads a copy and runs its start-up frame; returns the copy.
  bench::LibraryCopy& start(std::uint16_t index = 0, std::uint16_t count = 1) {
    bench::LibraryCopy& copy = family->load(index, count);
    family->frame(copy);
    return copy;
  }
  std::string last_line() { return family->log().back(); }
  static Entry entry_in(int slot) { return reinterpret_cast<Entry>(bus::Region(kFirst).slot(slot).entry); }

  std::unique_ptr<bench::Family> family;
};

TEST_F(BusFamily, FirstCopyCreatesAndTakesSlotZeroAReloadTakesItAgain) {
  bench::LibraryCopy& first = start();
  EXPECT_EQ(last_line(), at_line(kFirst, 0, 1, 0));
  bus::Region region(kFirst);
  EXPECT_EQ(region.magic(), "DRLKBUS1");
  bus::Slot slot = region.slot(0);
  EXPECT_EQ(slot.name, bus::padded(kName, 48));
  EXPECT_EQ(slot.version, bus::padded("1.0.0", 16));
  EXPECT_EQ(slot.generation, 1u);
  EXPECT_EQ(slot.heartbeat, family->now_ms());
  EXPECT_EQ(call(entry_in(0), "", "").code, -1) << "the entry in the slot is the running copy's";

  family->advance(40);
  family->frame(first);
  EXPECT_EQ(region.slot(0).heartbeat, family->now_ms()) << "every tick beats";

  ASSERT_EQ(first.unload(), 0);
  family->drop(first);
  family->advance(1000);
  start();
  EXPECT_EQ(last_line(), at_line(kFirst, 0, 2, 0));
  EXPECT_EQ(region.slot(1).generation, 0u);
  EXPECT_EQ(region.slot(0).heartbeat, family->now_ms());
  EXPECT_EQ(call(entry_in(0), "", "").code, -1);
}

TEST_F(BusFamily, AfterAnotherModThisOneTakesTheNextSlot) {
  bus::Region other = bus::make_region(kFirst);
  other.write_slot(0, "other_mod", 1, family->now_ms(), 0, "2.0");
  start();
  EXPECT_EQ(last_line(), at_line(kFirst, 1, 1, 1));
  EXPECT_EQ(other.slot(1).name, bus::padded(kName, 48));
  EXPECT_EQ(other.slot(0).name, bus::padded("other_mod", 48));
}

TEST_F(BusFamily, TwoCopiesInOneProcessShareTheRegion) {
  bench::LibraryCopy& first = start(0, 2);
  bench::LibraryCopy& second = start(1, 2);
  Lines log = family->log();
  EXPECT_EQ(std::count(log.begin(), log.end(), at_line(kFirst, 0, 1, 0)), 1);
  EXPECT_EQ(log.back(), at_line(kFirst, 0, 2, 0)) << "the second copy joins, under the same name";
  EXPECT_EQ(bus::Region(kFirst).counter(), 1u) << "a joiner leaves the header alone";
  family->advance(16);
  family->frame(first);
  family->frame(second);
  EXPECT_EQ(bus::Region(kFirst).slot(0).heartbeat, family->now_ms());
  EXPECT_EQ(call(entry_in(0), "", "").code, -1);
  EXPECT_EQ(second.unload(), 0);
  EXPECT_EQ(call(entry_in(0), "", "").code, -4) << "the slot names the second copy's entry";
  EXPECT_EQ(first.unload(), 0);
}

TEST_F(BusFamily, EverySlotTakenGivesTheSlotMessageAndNoHeartbeat) {
  bus::Region region = bus::make_region(kFirst);
  for (int i = 0; i < bus::kSlots; ++i) region.write_slot(i, "peer_" + std::to_string(i), 1, 5);
  const std::string before(reinterpret_cast<const char*>(region.bytes()), bus::kSize);
  bench::LibraryCopy& copy = start();
  Lines log = family->log();
  EXPECT_EQ(log.back(), kNoSlot);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("bus:", 0) == 0; }), 1);
  for (int i = 0; i < 5; ++i) {
    family->advance(16);
    family->frame(copy);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(region.bytes()), bus::kSize), before);
}

TEST_F(BusFamily, MissingMemoryImports) {
  struct Case {
    const char* what;
    bus::MemoryImports imports;
    bool region_exists;
    std::string line;
  };
  const std::string no_imports = "bus: not available (NoImports); events and exports stay inside this mod";
  const std::string no_address = "bus: not available (NoAddress); events and exports stay inside this mod";
  const Case cases[] = {
      {"none at all", {false, false, false}, false, no_imports},
      {"no VirtualAlloc: joins", {false, true, true}, true, at_line(kFirst, 0, 1, 0)},
      {"no VirtualAlloc and no region", {false, true, true}, false, no_address},
      {"no GetCurrentProcess: creates without asking", {true, true, false}, false, at_line(kFirst, 0, 1, 0)},
      {"no GetCurrentProcess and the candidate taken", {true, true, false}, true, no_imports},
      {"no VirtualQueryEx and the candidate taken", {true, false, true}, true, no_imports},
  };
  for (const Case& c : cases) {
    fresh(c.imports);
    if (c.region_exists) bus::make_region(kFirst);
    start();
    EXPECT_EQ(last_line(), c.line) << c.what;
  }
}

TEST_F(BusFamily, UnloadFreesExactlyThisSlotsRecords) {
  bus::Region region = bus::make_region(kFirst);
  region.write_slot(0, "peer", 1, family->now_ms());
  bench::LibraryCopy& copy = start();
  ASSERT_EQ(last_line(), at_line(kFirst, 1, 1, 1));
  // Records as if this copy had published some, among other mods' records.
  region.write_record(0, 2, "mine");
  region.write_record(1, 1, "peers");
  region.write_record(7, 2, "mine too", "text", 5);
  region.write_record(8, 3, "slot 2's");
  region.write_record(9, 65, "slot 64's");
  const bus::Slot slot = region.slot(1);
  family->advance(16);
  family->frame(copy);
  ASSERT_EQ(copy.unload(), 0);
  EXPECT_EQ(region.record(0).owner, 0u);
  EXPECT_EQ(region.record(7).owner, 0u);
  EXPECT_EQ(region.record(1), (bus::Record{1, 0, bus::padded("peers", 48), bus::padded("", 120)}));
  EXPECT_EQ(region.record(8).owner, 3u);
  EXPECT_EQ(region.record(9).owner, 65u);
  bus::Slot after = region.slot(1);
  EXPECT_EQ(after.name, slot.name);
  EXPECT_EQ(after.generation, slot.generation);
  EXPECT_EQ(after.entry, slot.entry);
  family->advance(6000);
  family->frame(copy);
  EXPECT_EQ(region.slot(1).heartbeat, after.heartbeat) << "a stopped copy beats no more";
}

TEST_F(BusFamily, CommandEntryOfARunningModWithoutExports) {
  start();
  struct Case {
    const char* what;
    std::string name;
    std::string arguments;
    std::int32_t code;
  };
  const Case cases[] = {
      {"empty name, no arguments", "", "", -1},
      {"an action is no export", "menu", "", -1},
      {"a single tag 3", "", std::string("\x03", 1), -6},
      {"a text length past the end", "x", std::string("\x04\x05\x00" "ab", 5), -6},
      {"name not UTF-8", "\xFF", "", -1},
      {"good arguments", "x", std::string("\x03\x01\x04\x01\x00" "a", 6), -1},
  };
  for (const Case& c : cases) {
    Call got = call(entry_in(0), c.name, c.arguments);
    EXPECT_EQ(got.code, c.code) << c.what;
    EXPECT_EQ(got.length, 0u) << c.what;
  }
}

// Inside a tick the entry answers busy before it looks at any of its pointers:
// here they all point into memory that can't be read or written.
TEST_F(BusFamily, CommandEntryDuringATickReadsNothing) {
  bench::LibraryCopy& copy = start();
  auto* sealed = static_cast<std::uint8_t*>(
      bench::virtual_alloc(nullptr, 0x1000, bench::memory::kReserve | bench::memory::kCommit, bench::memory::kNoAccess));
  ASSERT_NE(sealed, nullptr);
  struct Probe {
    Entry entry;
    std::uint8_t* sealed;
    bool armed = true;
    std::int32_t code = 1;
    std::size_t length = 0xBAD;
  } probe{entry_in(0), sealed};
  family->host.on_counter_read(
      [](void* context) {
        auto* p = static_cast<Probe*>(context);
        if (!p->armed) return;
        p->armed = false;
        p->code = p->entry(0, p->sealed, 16, p->sealed, 16, p->sealed, 16, &p->length);
      },
      &probe);
  family->advance(16);
  family->frame(copy);
  family->host.on_counter_read(nullptr, nullptr);
  EXPECT_FALSE(probe.armed) << "the tick read the clock";
  EXPECT_EQ(probe.code, -2);
  EXPECT_EQ(probe.length, 0u);
  EXPECT_EQ(call(entry_in(0), "", "").code, -1) << "after the tick the entry answers again";
  bench::release_memory(reinterpret_cast<std::uint64_t>(sealed));
}

TEST_F(BusFamily, StoppedModAnswersEveryCallWithNotRunning) {
  bench::LibraryCopy& copy = start();
  ASSERT_EQ(copy.unload(), 0);
  for (const auto& [name, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"x", std::string("\x03", 1)}, {"\xFF", ""}}) {
    Call got = call(entry_in(0), name, arguments);
    EXPECT_EQ(got.code, -4) << testing::PrintToString(name);
    EXPECT_EQ(got.length, 0u);
  }
}

}  // namespace
