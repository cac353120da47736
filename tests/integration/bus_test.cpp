// The bus through whole library copies: start-up attaches to the real region
// at its fixed address in this process, every tick beats, unload withdraws the
// exports, and other mods call the command entry found in the slot. Several
// copies share one host, as under a host that runs several mods.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "testbench/bus_region.h"
#include "testbench/family.h"
#include "testbench/pe_image.h"
#include "testbench/process.h"

namespace {

using Lines = std::vector<std::string>;
namespace bus = testbench::bus;

using Entry = drelk_command_entry_fn;

// Builds the line start-up logs once the bus has given it a slot. The export count is the literal
// 0 because the copies in these tests publish nothing themselves. For example `at_line(kFirst, 1,
// 1, 1)` ends in "mod slot 1 (generation 1), 0 export(s); 1 other mod(s) running".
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

// Calls a command entry as another mod would. The length starts at 0xBAD, so a test that finds 0
// afterwards knows the entry wrote it. Name and arguments go in as pointer and size, which lets
// zero bytes and bytes that are not UTF-8 through. The answer's bytes are dropped; tests look at
// code and length.
Call call(Entry entry, const std::string& name, const std::string& arguments) {
  std::uint8_t answer[64];
  std::size_t length = 0xBAD;
  std::int32_t code =
      entry(0, reinterpret_cast<const std::uint8_t*>(name.data()), name.size(),
            reinterpret_cast<const std::uint8_t*>(arguments.data()), arguments.size(), answer, sizeof answer, &length);
  return {code, length};
}

// The process offers the system's non-waiting lock to every copy that
// start() loads, so the bus waits for its lock for a bounded time.
class BusFamily : public ::testing::Test {
 protected:
  // Gives the process null for both query functions, so a copy that lacks them among the game's
  // imports has no second source for them here. The process is set up once and outlives each
  // `fresh()`; `start()` hands it to every copy.
  BusFamily() {
    testbench::load_kernelbase(process, {.virtual_query_ex = nullptr, .get_current_process = nullptr});
    fresh();
  }
  // The family goes first: its copies use the region as their bus, so the memory must outlast
  // them.
  ~BusFamily() override {
    family.reset();
    bus::release_regions();
  }

  // A new host and game with the memory imports given, and nothing at the candidates.
  void fresh(bus::MemoryImports imports = {}) {
    // Same order as in the destructor. The imports have to be in the new game before a copy runs
    // its first frame, since start-up attaches to the bus in that frame. References to copies of
    // the old family are dangling after this call.
    family.reset();
    bus::release_regions();
    family = std::make_unique<testbench::Family>();
    bus::provide_memory_imports(family->game, imports);
  }
  // Loads a copy and runs its start-up frame; returns the copy.
  testbench::LibraryCopy& start(std::uint16_t index = 0, std::uint16_t count = 1) {
    // The copy must know the process before its first frame, because start-up picks its way of
    // locking there. Tests that need another process, or none, call `load()` and `frame()`
    // themselves instead.
    testbench::LibraryCopy& copy = family->load(index, count);
    copy.enter_process(process.peb());
    family->frame(copy);
    return copy;
  }
  // Relies on the bus line being the last thing start-up logs, and on a log that is not empty.
  std::string last_line() { return family->log().back(); }
  // Reads the address from the slot at each call, so it follows whichever copy took the slot last.
  // The function can be called while that copy is loaded, even after its `unload()`, but not once
  // it is dropped.
  static Entry entry_in(int slot) { return reinterpret_cast<Entry>(bus::Region(kFirst).slot(slot).entry); }

  testbench::Process process;
  std::unique_ptr<testbench::Family> family;
};

// The region stays mapped while the first copy is unloaded and dropped, so the second start-up
// finds its own name in slot 0 and raises the generation from 1 to 2 instead of taking slot 1.
// Code -1 is a running copy's answer to a name it doesn't export, which makes it a handy sign of
// life.
TEST_F(BusFamily, FirstCopyCreatesAndTakesSlotZeroAReloadTakesItAgain) {
  testbench::LibraryCopy& first = start();
  EXPECT_EQ(last_line(), at_line(kFirst, 0, 1, 0));
  bus::Region region(kFirst);
  EXPECT_EQ(region.magic(), "DRLKBUS1");
  bus::Slot slot = region.slot(0);
  EXPECT_EQ(slot.name, bus::padded(kName, 48));
  EXPECT_EQ(slot.version, bus::padded("1.0.0", 16));
  EXPECT_EQ(slot.generation, 1u);
  EXPECT_EQ(slot.heartbeat, family->now_ms());
  EXPECT_EQ(call(entry_in(0), "", "").code, -1) << "the entry in the slot is the running copy's";

  // Without moving the clock the next check would hold even if the tick wrote no heartbeat.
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
  // The heartbeat is the current time, so this slot counts as a running mod and the line below
  // reports one other.
  other.write_slot(0, "other_mod", 1, family->now_ms(), 0, "2.0");
  start();
  EXPECT_EQ(last_line(), at_line(kFirst, 1, 1, 1));
  EXPECT_EQ(other.slot(1).name, bus::padded(kName, 48));
  EXPECT_EQ(other.slot(0).name, bus::padded("other_mod", 48));
}

// Both copies carry the same name, so the second takes over slot 0 with generation 2 and doesn't
// count the first as another mod. From then on the slot's entry is the second copy's: once that
// one is unloaded, callers get -4 although the first copy still runs.
TEST_F(BusFamily, TwoCopiesInOneProcessShareTheRegion) {
  testbench::LibraryCopy& first = start(0, 2);
  testbench::LibraryCopy& second = start(1, 2);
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
  // Copies the whole region, header and lock word included, so the comparison after five ticks
  // catches any byte the copy without a slot might have left changed.
  const std::string before(reinterpret_cast<const char*>(region.bytes()), bus::kSize);
  testbench::LibraryCopy& copy = start();
  Lines log = family->log();
  EXPECT_EQ(log.back(), kNoSlot);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("bus:", 0) == 0; }), 1);
  for (int i = 0; i < 5; ++i) {
    family->advance(16);
    family->frame(copy);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(region.bytes()), bus::kSize), before);
}

// `VirtualAlloc` matters just for creating a region, and the two query functions just when
// something already lies at the candidate. So a copy without `VirtualAlloc` can still join, and
// one without `GetCurrentProcess` can still create. The flags stand for `VirtualAlloc`,
// `VirtualQueryEx` and `GetCurrentProcess`, in that order.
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
    // Each case needs empty candidates again, or the region of the case before would be joined. A
    // region the case asks for is made after this and before start-up.
    fresh(c.imports);
    if (c.region_exists) bus::make_region(kFirst);
    start();
    EXPECT_EQ(last_line(), c.line) << c.what;
  }
}

// A record's owner is its slot number plus one, and 0 marks a free record. The copy sits in slot
// 1, so unload must clear the records with owner 2 (numbers 0 and 7) and leave owners 1, 3 and 65
// alone. An off-by-one would hit the neighbours' records 1 or 8.
TEST_F(BusFamily, UnloadFreesExactlyThisSlotsRecords) {
  bus::Region region = bus::make_region(kFirst);
  region.write_slot(0, "peer", 1, family->now_ms());
  testbench::LibraryCopy& copy = start();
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
  // Unload leaves name, generation and entry in the slot: a later start-up finds its slot by the
  // name and counts the generation on, and a late caller still reaches an entry that can answer.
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
  // Arguments are a tag and its value: tag 3 takes one byte, tag 4 a two-byte length, low byte
  // first, and then the text. `04 05 00 'a' 'b'` promises five bytes and has two, hence -6. That
  // code comes even for the unexported name "x", so malformed arguments outrank an unknown name.
  // The literals are split before the text because `\x00ab` would read as one hex escape, and
  // their sizes are given because of the zero bytes.
  const Case cases[] = {
      {"empty name, no arguments", "", "", -1},
      {"an action is no export", "menu", "", -1},
      {"a single tag 3", "", std::string("\x03", 1), -6},
      {"a text length past the end", "x",
       std::string("\x04\x05\x00"
                   "ab",
                   5),
       -6},
      {"name not UTF-8", "\xFF", "", -1},
      {"good arguments", "x",
       std::string("\x03\x01\x04\x01\x00"
                   "a",
                   6),
       -1},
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
  testbench::LibraryCopy& copy = start();
  auto* sealed = static_cast<std::uint8_t*>(testbench::virtual_alloc(
      nullptr, 0x1000, testbench::memory::kReserve | testbench::memory::kCommit, testbench::memory::kNoAccess));
  ASSERT_NE(sealed, nullptr);
  // The starting code 1 is no answer the entry is expected to give, so a probe that didn't run
  // can't pass.
  struct Probe {
    Entry entry;
    std::uint8_t* sealed;
    bool armed = true;
    std::int32_t code = 1;
    std::size_t length = 0xBAD;
  } probe{entry_in(0), sealed};
  // The clock is read inside a tick, so this hook calls the entry from the middle of one. `armed`
  // is cleared before the call, which keeps further clock reads, even one made by the entry, from
  // calling it again.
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
  // Takes the hook off before the entry is called again and before `probe`, to which it points,
  // goes out of scope.
  family->host.on_counter_read(nullptr, nullptr);
  EXPECT_FALSE(probe.armed) << "the tick read the clock";
  EXPECT_EQ(probe.code, -2);
  EXPECT_EQ(probe.length, 0u);
  EXPECT_EQ(call(entry_in(0), "", "").code, -1) << "after the tick the entry answers again";
  testbench::release_memory(reinterpret_cast<std::uint64_t>(sealed));
}

// The same kinds of input get -1 or -6 from a running mod. Here each gets -4, so the stopped state
// is checked before name and arguments.
TEST_F(BusFamily, StoppedModAnswersEveryCallWithNotRunning) {
  testbench::LibraryCopy& copy = start();
  ASSERT_EQ(copy.unload(), 0);
  for (const auto& [name, arguments] :
       std::vector<std::pair<std::string, std::string>>{{"", ""}, {"x", std::string("\x03", 1)}, {"\xFF", ""}}) {
    Call got = call(entry_in(0), name, arguments);
    EXPECT_EQ(got.code, -4) << testing::PrintToString(name);
    EXPECT_EQ(got.length, 0u);
  }
}

// --- Other mods' leftovers and hot reloads -------------------------------------

std::string lock_line() {
  char line[200];
  std::snprintf(line, sizeof line,
                "bus: not available (the lock of the region at 0x%llx stayed taken for 1000 ms); events and exports "
                "stay inside this mod",
                static_cast<unsigned long long>(kFirst));
  return line;
}

const std::string kUnloading = "unloading: a hot-reload host stops this copy of the mod";
const std::string kSettingsOff = "Brantel: peds=0m, cars=0m, traffic cap=false";
const std::string kSlotTakenAgain = "bus: mod slot 0 belongs to a later start-up of this mod; its export records stay";

// The system's own try-acquire sets the lowest bit of the word and succeeds
// when it was clear, whatever the other bits hold.
DRELK_HOSTCALL std::uint8_t slim_lock_try_acquire(std::uint64_t* word) {
  return (__atomic_fetch_or(word, std::uint64_t{1}, __ATOMIC_ACQUIRE) & 1) == 0 ? 1 : 0;
}

// A lock word another mod left taken or filled with garbage: start-up gives up
// on the bus within its first frame, the mod runs without it and unloads. The
// garbage word's lowest bit is clear, so a lock of the system's kind would
// take it if asked.
TEST_F(BusFamily, LockThatStaysTakenLeavesTheBusOutAndTheModRuns) {
  testbench::Process slim_lock_process;
  testbench::load_kernelbase(slim_lock_process, {.virtual_query_ex = nullptr,
                                                 .get_current_process = nullptr,
                                                 .try_acquire_lock = &slim_lock_try_acquire,
                                                 .current_process_id = nullptr});
  struct Case {
    const char* what;
    testbench::Process* process;
    std::uint64_t word;
  };
  const Case cases[] = {
      {"held", &process, 1},
      {"garbage", &process, 0xFEEDFACE00C0FFEE},
      {"garbage, the system's kind of lock", &slim_lock_process, 0xFEEDFACE00C0FFEE},
  };
  for (const Case& c : cases) {
    fresh();
    bus::Region region = bus::make_region(kFirst);
    region.write_slot(0, "peer", 1, family->now_ms());
    // The lock word lies 16 bytes into the region. It is set before the snapshot, so the snapshot
    // holds the taken or garbage value that must survive.
    region.put<std::uint64_t>(16, c.word);
    const std::string before = region.snapshot();
    // Taken after `fresh()`, because the host and its counter belong to the new family.
    const std::int64_t sleeps = family->host.sleep_calls();
    testbench::LibraryCopy& copy = family->load();
    copy.enter_process(c.process->peb());
    family->frame(copy);
    EXPECT_EQ(family->host.sleep_calls() - sleeps, 1000) << c.what;
    EXPECT_EQ(last_line(), lock_line()) << c.what;
    family->advance(16);
    family->frame(copy);
    EXPECT_EQ(region.snapshot(), before) << c.what << ": no slot, no heartbeat, the lock word as it was";
    // Empties the log's backlog so that the next `fresh_log()` holds unload's lines alone. This
    // copy has no slot, so no bus line may stand among them.
    family->fresh_log();
    EXPECT_EQ(copy.unload(), 0) << c.what;
    EXPECT_EQ(family->fresh_log(), (Lines{kUnloading, kSettingsOff, "unloaded"})) << c.what;
  }
}

TEST_F(BusFamily, UnloadWithTheLockTakenSkipsTheBusStepWithALine) {
  bus::Region region = bus::make_region(kFirst);
  testbench::LibraryCopy& copy = start();
  ASSERT_EQ(last_line(), at_line(kFirst, 0, 1, 0));
  region.write_record(0, 1, "mine");  // as if this copy had published it
  // Taken after start-up, so the copy does hold a slot and unload has something to withdraw. It
  // gives up after the bounded wait and still finishes with 0; the record keeps its owner, and the
  // lock word stays the other holder's.
  region.put<std::uint64_t>(16, 1);
  family->fresh_log();
  const std::int64_t sleeps = family->host.sleep_calls();
  EXPECT_EQ(copy.unload(), 0);
  EXPECT_EQ(family->host.sleep_calls() - sleeps, 1000);
  EXPECT_EQ(family->fresh_log(),
            (Lines{kUnloading, kSettingsOff,
                   "bus: the region's lock stayed taken for 1000 ms; this copy's exports stay published", "unloaded"}));
  EXPECT_EQ(region.record(0).owner, 1u);
  EXPECT_EQ(region.lock_word(), 1u);
}

// Without the system's try-acquire the host's lock is all there is: start-up
// waits for another holder to give the lock back, as it always did.
TEST_F(BusFamily, WithoutTheSystemsTryAcquireTheHostsLockIsWaitedFor) {
  bus::Region region = bus::make_region(kFirst);
  region.put<std::uint64_t>(16, 1);
  // Loaded without `enter_process`, which is what leaves this copy without the system's
  // try-acquire.
  testbench::LibraryCopy& copy = family->load();
  std::atomic<bool> in_frame{false};
  std::atomic<bool> given_back{false};
  std::thread holder([&] {
    while (!in_frame) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the lock is released. The other way round, start-up could take the lock and
    // finish before the flag is up, and the test would fail though the copy had waited.
    given_back = true;
    reinterpret_cast<std::atomic<std::uint64_t>*>(region.bytes() + 16)->store(0, std::memory_order_release);
  });
  const std::int64_t sleeps = family->host.sleep_calls();
  in_frame = true;
  family->frame(copy);
  // Read before `join()`, after which the flag would be true whether or not start-up had waited.
  const bool waited = given_back;
  holder.join();
  EXPECT_TRUE(waited) << "start-up went on before the lock was given back";
  EXPECT_EQ(family->host.sleep_calls(), sleeps);
  EXPECT_EQ(last_line(), at_line(kFirst, 0, 1, 0));
}

// The host may start the new copy before it unloads the old one, or after.
// Either way the new copy's export records (written here as if it had
// published them) stay, and only the slot's current owner beats.
TEST_F(BusFamily, HotReloadInEitherOrderKeepsTheNewCopysExports) {
  for (bool new_first : {false, true}) {
    fresh();
    bus::Region region = bus::make_region(kFirst);
    testbench::LibraryCopy& old_copy = start();
    region.write_record(0, 1, "old_cmd");
    testbench::LibraryCopy* new_copy = nullptr;
    // With the new copy first, its start-up clears the old record and raises the generation to 2.
    // The old copy's unload then sees that the slot is no longer its own, logs so and leaves owner
    // 1's records alone. In the other order the old unload clears its record itself and has no
    // such line to log.
    if (new_first) {
      new_copy = &start();
      EXPECT_EQ(last_line(), at_line(kFirst, 0, 2, 0));
      EXPECT_EQ(region.record(0).owner, 0u) << "the new copy's start-up replaces the old copy's records";
      region.write_record(1, 1, "new_cmd");
      // Moves the clock past the new copy's start-up, so a beat by the old copy would show as the
      // current time.
      family->advance(16);
      family->frame(old_copy);
      EXPECT_NE(region.slot(0).heartbeat, family->now_ms()) << "the old copy beats for a slot it no longer holds";
    }
    family->fresh_log();
    ASSERT_EQ(old_copy.unload(), 0) << new_first;
    Lines unload_lines = family->fresh_log();
    EXPECT_EQ(std::count(unload_lines.begin(), unload_lines.end(), kSlotTakenAgain), new_first ? 1 : 0);
    family->drop(old_copy);
    if (!new_first) {
      EXPECT_EQ(region.record(0).owner, 0u);
      new_copy = &start();
      EXPECT_EQ(last_line(), at_line(kFirst, 0, 2, 0));
      region.write_record(1, 1, "new_cmd");
    }
    EXPECT_EQ(region.records_of(1),
              (std::vector<bus::Record>{{1, 0, bus::padded("new_cmd", 48), bus::padded("", 120)}}))
        << new_first;
    EXPECT_EQ(region.slot(0).generation, 2u);
    family->advance(16);
    family->frame(*new_copy);
    EXPECT_EQ(region.slot(0).heartbeat, family->now_ms()) << new_first;
    EXPECT_EQ(call(entry_in(0), "", "").code, -1) << new_first << ": the slot's entry is the running copy's";
    ASSERT_EQ(new_copy->unload(), 0);
    EXPECT_TRUE(region.records_of(1).empty()) << new_first;
  }
}

// Generation 0 means a slot not in use, so this mod's 0xFFFFFFFF wraps to 1. The skipped slot is
// number 0; the skipped records are 1, with owner 300, and 2, with a bad name. Record 0 has owner
// 2, this copy's slot, and is cleared as its own leftover. That leaves slots 3 and 4 as the two
// other mods, the latter although its heartbeat lies an hour ahead.
TEST_F(BusFamily, OtherModsLeftoversAreSkippedWithALine) {
  bus::Region region = bus::make_region(kFirst);
  const std::uint64_t now = family->now_ms();
  region.write_slot(0, "bad\xFF\xFE", 1, now);           // alive, its name not UTF-8
  region.write_slot(1, kName, 0xFFFFFFFF, 0, 0, "0.9");  // this mod's, about to wrap
  region.write_slot(3, kName, 5, now);                   // this mod's name again
  region.write_slot(4, "peer", 2, now + 3'600'000);      // a heartbeat from the future
  region.write_record(0, 2, "another copy's", "under this mod's owner");
  region.write_record(1, 300, "beyond the slots");
  region.write_record(2, 5, "\xC0\xAF", "a name that is not UTF-8");
  region.write_record(3, 5, "peer_cmd");
  const std::string before = region.snapshot();
  testbench::LibraryCopy& copy = start();
  Lines log = family->log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2],
            "bus: skipped 1 mod slot(s) and 2 export record(s) of other mods that are not well-formed (text not "
            "UTF-8, owner beyond the slots)");
  EXPECT_EQ(log.back(), at_line(kFirst, 1, 1, 2));
  // Skipping must not turn into repairing: outside this copy's own slot the region has to stay as
  // the other mods left it, after start-up and again after unload.
  EXPECT_EQ(region.foreign_changes(before, 1), Lines{});
  EXPECT_TRUE(region.records_of(2).empty()) << "this copy publishes nothing";
  EXPECT_EQ(region.record(3).owner, 5u);
  family->advance(16);
  family->frame(copy);
  EXPECT_EQ(region.slot(1).heartbeat, family->now_ms());
  ASSERT_EQ(copy.unload(), 0);
  EXPECT_EQ(region.foreign_changes(before, 1), Lines{});
}

}  // namespace
