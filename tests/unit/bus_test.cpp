// The bus region at its real fixed addresses in this test process, and the
// command entry. One host and one game serve the whole program:
// the Runtime that the command-entry tests start lives as long as the process.
#include "drelk-rt/bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/utf8.h"
#include "drelk-rt/system_functions.h"
#include "drelk/command_entry.h"
#include "drelk/runtime.h"
#include "testbench/bus_region.h"
#include "testbench/log_messages.h"
#include "testbench/process.h"
#include "testbench/simulated_host.h"
#include "tests/unit/bus_bench.h"
#include "tests/unit/linked.h"

using namespace drelk;
namespace region = testbench::bus;

namespace {

using Lines = std::vector<std::string>;

// The process offers the system's non-waiting lock (and nothing else of the
// memory functions), so the bus waits for its lock for a bounded time.
BusBench& bench_env() {
  // The static is built by the first call and shared from then on, so log lines, sleep counts and
  // the clock carry over from test to test. That is why tests compare differences and the fixture
  // resets what it needs.
  static BusBench instance({.virtual_query_ex = nullptr, .get_current_process = nullptr});
  return instance;
}

// The log's messages since `mark`, which moves past them.
Lines messages_since(std::size_t& mark) {
  // debug_lines gives the whole log since the host began, so `mark` is an index into it: with a
  // mark of 3 and five lines, the last two come back and the mark becomes 5.
  std::vector<std::string> lines = bench_env().host.debug_lines();
  Lines out = testbench::log_messages({lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end()});
  mark = lines.size();
  return out;
}

// The line expected after a successful attach. `generation` is the one the attach has just
// written, `exports` counts the records that found room, and `others` counts alive slots under
// another name.
std::string at_line(std::uint64_t address, int slot, std::uint32_t generation, int exports, int others) {
  char line[200];
  std::snprintf(line, sizeof line, "bus: at 0x%llx, mod slot %d (generation %u), %d export(s); %d other mod(s) running",
                static_cast<unsigned long long>(address), slot, generation, exports, others);
  return line;
}

const std::string kNoSlot = "bus: every mod slot is taken; events and exports stay inside this mod";

// Every test starts with nothing at the four candidates.
class Bus : public ::testing::Test {
 protected:
  // The order matters: the host has to exist before its clock is set, and reading the log last
  // drops the lines of earlier tests, which share this host.
  Bus() {
    bench_env();
    region::release_regions();
    bench_env().host.set_time_ms(now);
    messages_since(mark);
  }
  ~Bus() override { region::release_regions(); }

  // Attaches at the fixture's `now`, which becomes the slot's heartbeat. The default entry is only
  // a number for the slot to hold, so a connection made here is for tests that don't call it.
  BusConnection attach(StringView name, const std::vector<PublishedExport>& exports = {}, std::uint64_t entry = 0xE0) {
    Vec<PublishedExport> list;
    for (const PublishedExport& e : exports) list.push(e);
    return attach_bus(name, "1.0.0", list, entry, now);
  }
  Lines log() { return messages_since(mark); }

  // Large enough that the ages subtracted in the tests stay positive: now - 6000 is 44'000. With a
  // small value the unsigned subtraction would wrap to a heartbeat far in the future, which counts
  // as alive.
  std::uint64_t now = 50'000;
  std::size_t mark = 0;
};

TEST_F(Bus, FirstAttachCreatesTheRegionAtTheFirstCandidate) {
  BusConnection c = attach("mod_a", {}, 0x1234);
  ASSERT_TRUE(c.attached);
  EXPECT_EQ(c.slot, 0u);
  EXPECT_EQ(c.region, region::kCandidates[0]);
  region::Region r(region::kCandidates[0]);
  EXPECT_EQ(r.magic(), "DRLKBUS1");
  EXPECT_EQ(r.version(), 1u);
  EXPECT_EQ(r.size(), 0x40000u);
  EXPECT_EQ(r.counter(), 1u);
  EXPECT_EQ(r.ready(), 1u);
  EXPECT_EQ(r.lock_word(), 0u) << "the lock is given back";
  // Whole fields are compared, padding included: name in 48 bytes, generation, heartbeat, entry
  // address, version in 16 bytes.
  EXPECT_EQ(r.slot(0), (region::Slot{region::padded("mod_a", 48), 1, now, 0x1234, region::padded("1.0.0", 16)}));
  EXPECT_EQ(r.slot(1).generation, 0u);
  EXPECT_EQ(log(), Lines{at_line(region::kCandidates[0], 0, 1, 0, 0)});
}

// A slot's generation counts its start-ups: mod_a goes from 1 to 2 in slot 0 while mod_b's slot
// keeps 1. The second and third lines report one other mod, because each name sees the other's
// fresh heartbeat.
TEST_F(Bus, SameNameTakesItsSlotAgainAnotherNameTheFirstFree) {
  EXPECT_EQ(attach("mod_a").slot, 0u);
  EXPECT_EQ(attach("mod_b").slot, 1u);
  BusConnection again = attach("mod_a");
  EXPECT_EQ(again.slot, 0u);
  region::Region r(again.region);
  EXPECT_EQ(r.slot(0).generation, 2u);
  EXPECT_EQ(r.slot(1).generation, 1u);
  EXPECT_EQ(log(), (Lines{at_line(again.region, 0, 1, 0, 0), at_line(again.region, 1, 1, 0, 1),
                          at_line(again.region, 0, 2, 0, 1)}));
}

TEST_F(Bus, OthersAreAliveSlotsUnderAnotherName) {
  region::Region r = region::make_region(region::kCandidates[0]);
  // The edge of the alive rule: an age of 4999 ms is alive, 5000 ms is not. A heartbeat ahead of
  // the clock counts as alive too, though an unsigned now - heartbeat would wrap to a huge age.
  r.write_slot(0, "alive_peer", 3, now - 4999);
  r.write_slot(1, "dead_peer", 1, now - 5000);
  r.write_slot(2, "mod_a", 4, now);  // this mod's own slot from an earlier start-up
  r.write_slot(5, "ahead_peer", 1, now + 60'000);
  BusConnection c = attach("mod_a");
  EXPECT_EQ(c.slot, 2u);
  // Generation 4 in the slot becomes 5. The two others are slots 0 and 5; slot 1 is too old and
  // slot 2 is this mod itself.
  EXPECT_EQ(log(), Lines{at_line(c.region, 2, 5, 0, 2)});
}

// The step after 0xFFFFFFFF skips 0, since generation 0 marks a slot as free and another mod could
// then take it. The heartbeat of 1 also shows that a slot is found again by its name however old
// it is.
TEST_F(Bus, GenerationGoesFromTheLargestToOne) {
  region::Region r = region::make_region(region::kCandidates[0]);
  r.write_slot(3, "mod_a", 0xFFFFFFFF, 1);
  EXPECT_EQ(attach("mod_a").slot, 3u);
  EXPECT_EQ(r.slot(3).generation, 1u);
}

// 46 bytes, then a two-byte character across the 47-byte limit, then more.
TEST_F(Bus, LongNameIsCutAtACharacterBoundaryAndNeverFoundAgain) {
  // 46 + 2 + 12 = 60 bytes. A plain cut at 47 would keep the first byte of the two-byte character
  // and leave invalid UTF-8, so the stored name ends at 46.
  const std::string name = std::string(46, 'n') + "\xC3\xA4" + std::string(12, 'x');
  ASSERT_EQ(name.size(), 60u);
  BusConnection first = attach(StringView(name.data(), name.size()));
  region::Region r(first.region);
  EXPECT_EQ(r.slot(first.slot).name, region::padded(std::string(46, 'n'), 48));
  BusConnection second = attach(StringView(name.data(), name.size()));
  // The full 60-byte name is looked up against the stored 46 bytes and doesn't match, so the
  // second attach takes a free slot with generation 1 instead of raising the first one's.
  EXPECT_NE(second.slot, first.slot);
  EXPECT_EQ(r.slot(second.slot).generation, 1u);
  // The earlier slot holds this mod's own stored name: it is not another mod.
  EXPECT_EQ(log().back(), at_line(first.region, static_cast<int>(second.slot), 1, 0, 0));
}

TEST_F(Bus, VersionTextIsZeroPaddedAndCutAtACharacterBoundary) {
  // Three euro signs of three bytes each. Unlike the name, the version may fill its field to the
  // last byte: 7 + 9 = 16 is kept without a closing zero, while 8 + 9 = 17 falls back to 8 + 6 =
  // 14.
  const std::string euros = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";
  struct Case {
    std::string version;
    std::string stored;
  };
  const Case cases[] = {
      {"1.0.0", "1.0.0"},
      {"1.2.3-4" + euros, "1.2.3-4" + euros},                 // 16 bytes: all of it
      {"1.2.3-45" + euros, "1.2.3-45" + euros.substr(0, 6)},  // 17: the last euro sign goes
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case takes a new slot, so the version read back can only come from this
    // attach.
    const std::string name = "mod_" + std::to_string(n++);
    BusConnection got = attach_bus(StringView(name.data(), name.size()), StringView(c.version.data(), c.version.size()),
                                   Vec<PublishedExport>{}, 0, now);
    EXPECT_EQ(region::Region(got.region).slot(got.slot).version, region::padded(c.stored, 16)) << c.version;
  }
}

TEST_F(Bus, CandidatesHoldingUnrelatedMemoryAreSkipped) {
  struct Case {
    const char* what;
    std::uint64_t base;
    std::size_t size;
    std::uint32_t protect;
    std::uint32_t state;
  };
  using namespace testbench::memory;
  const std::uint64_t first = region::kCandidates[0];
  // Each row is memory the bus can't use as its region. The one based lower spans 0x60000 bytes
  // from 0x10000 below the candidate, so it still reaches 0x50000 past it: the base rules it out,
  // not the room.
  const Case cases[] = {
      {"readable but not writable", first, 0x40000, kReadOnly, kCommit},
      {"smaller than the region", first, 0x20000, kReadWrite, kCommit},
      {"based below the candidate", first - 0x10000, 0x60000, kReadWrite, kCommit},
      {"reserved, not committed", first, 0x40000, kReadWrite, kReserve},
      {"a guard page", first, 0x40000, kReadWrite | kGuard, kCommit},
      {"executable only", first, 0x40000, kExecuteRead, kCommit},
  };
  for (const Case& c : cases) {
    // Also removes the region that the previous case created at the second candidate. Left there,
    // it would be joined again with generation 2, and the expected line says 1.
    region::release_regions();
    ASSERT_NE(testbench::map_memory(c.base, c.size, c.protect, c.state), nullptr) << c.what;
    const std::int64_t sleeps = bench_env().host.sleep_calls();
    BusConnection got = attach("mod_a");
    EXPECT_EQ(bench_env().host.sleep_calls(), sleeps) << c.what << ": skipped without waiting for a creator";
    EXPECT_TRUE(got.attached) << c.what;
    EXPECT_EQ(got.region, region::kCandidates[1]) << c.what;
    EXPECT_EQ(log(), Lines{at_line(region::kCandidates[1], 0, 1, 0, 0)}) << c.what;
    // Released by the base it was mapped with, which in one case is not a candidate address.
    testbench::release_memory(c.base);
  }
}

TEST_F(Bus, ExecutableReadWriteMemoryIsJoined) {
  region::Region r = region::make_region(region::kCandidates[0]);
  // The counterpart of the "executable only" case above: execute rights don't matter as long as
  // the memory can be read and written.
  ASSERT_TRUE(testbench::protect_memory(r.address(), region::kSize, testbench::memory::kExecuteReadWrite));
  EXPECT_EQ(attach("mod_a").region, region::kCandidates[0]);
}

// A header that is complete but foreign is passed over at once, while one that looks unfinished
// gets up to 50 sleeps for its creator to complete it. Either way the attach then moves on to the
// second candidate.
TEST_F(Bus, HeadersThatAreNotARegionOfOursAreSkipped) {
  struct Case {
    const char* what;
    std::string magic;
    std::uint32_t version;
    std::uint32_t ready;
    bool joined;
    std::int64_t sleeps;
  };
  // Built by count, because a literal of zero bytes would end at its first one. A magic of zeros
  // stands for memory that is mapped but not yet filled in.
  const std::string zero(8, '\0');
  const Case cases[] = {
      {"a finished region", "DRLKBUS1", 1, 1, true, 0},
      {"version 2", "DRLKBUS1", 2, 1, false, 0},
      {"another magic", "DRLKBUS2", 1, 1, false, 0},
      {"a creator that never writes its magic", zero, 0, 0, false, 50},
      {"a creator that never sets ready", "DRLKBUS1", 1, 0, false, 50},
  };
  for (const Case& c : cases) {
    region::release_regions();
    region::make_region(region::kCandidates[0], c.magic, c.version, c.ready);
    // The sleep counter runs on through the whole program, so each case takes its own starting
    // value.
    std::int64_t sleeps = bench_env().host.sleep_calls();
    BusConnection got = attach("mod_a");
    EXPECT_EQ(got.region, c.joined ? region::kCandidates[0] : region::kCandidates[1]) << c.what;
    EXPECT_EQ(bench_env().host.sleep_calls() - sleeps, c.sleeps) << c.what;
  }
  log();
}

// The region starts with its magic written and ready still 0, the state in which an attach waits.
// A second thread sets ready after three sleeps, and the attach must then join this region instead
// of giving up on it.
TEST_F(Bus, JoinsACreatorThatFinishesWhileItWaits) {
  region::Region r = region::make_region(region::kCandidates[0], "DRLKBUS1", 1, 0);
  testbench::Host& host = bench_env().host;
  // The waits have to take real time here, or all 50 could pass before the creator thread gets to
  // run.
  host.set_real_sleep(true);
  const std::int64_t before = host.sleep_calls();
  std::thread creator([&] {
    // The deadline keeps the thread from spinning for good if the attach sleeps fewer than three
    // times. It then stores ready anyway, so join returns and the expectations report the failure.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (host.sleep_calls() - before < 3 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    // Offset 24 is the header's ready word. The attach reads it from the other thread, hence the
    // atomic store, with release order so that what was written before is visible to a reader that
    // acquires the 1.
    reinterpret_cast<std::atomic<std::uint32_t>*>(r.bytes() + 24)->store(1, std::memory_order_release);
  });
  BusConnection got = attach("mod_a");
  // Joined before anything is checked, as the thread uses `host` and `before` by reference.
  creator.join();
  host.set_real_sleep(false);
  EXPECT_EQ(got.region, region::kCandidates[0]);
  EXPECT_GE(host.sleep_calls() - before, 3);
  // Fewer than 50 sleeps means that the wait ended on the ready word and not on its limit.
  EXPECT_LT(host.sleep_calls() - before, 50);
}

// Read-only memory at each candidate leaves the bus nowhere to go. The attach reports this in one
// line and returns an unattached connection.
TEST_F(Bus, NoAddressWhenEveryCandidateIsTaken) {
  for (std::uint64_t candidate : region::kCandidates) {
    ASSERT_NE(testbench::map_memory(candidate, 0x40000, testbench::memory::kReadOnly), nullptr);
  }
  BusConnection got = attach("mod_a");
  EXPECT_FALSE(got.attached);
  EXPECT_EQ(log(), Lines{"bus: not available (NoAddress); events and exports stay inside this mod"});
}

TEST_F(Bus, EverySlotTakenLeavesTheConnectionNoneAndTheRegionAlone) {
  region::Region r = region::make_region(region::kCandidates[0]);
  for (int i = 0; i < region::kSlots; ++i) r.write_slot(i, "peer_" + std::to_string(i), 1, now);
  // A byte copy of the full region, compared at the end: neither the failed attach nor the later
  // calls on its connection may change anything, not even a counter in the header.
  std::string before(reinterpret_cast<const char*>(r.bytes()), region::kSize);
  std::vector<PublishedExport> exports = {{"cmd", "a command", 0}};
  BusConnection got = attach("mod_a", exports);
  EXPECT_FALSE(got.attached);
  EXPECT_EQ(log(), Lines{kNoSlot});
  // From here on the calls use the unattached connection. The heartbeat has no slot to write to,
  // and publishing is refused with a reason.
  heartbeat(got, now + 16);
  Vec<PublishedExport> list;
  list.push({"cmd", "a command", 0});
  EXPECT_EQ(publish_exports(got, list).refusal, BusRefusal::NotAttached);
  // Without an attachment the list is there but empty. A missing list has another meaning: the
  // lock could not be had.
  EXPECT_TRUE(list_mods(got, now)->empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes()), region::kSize), before);
}

TEST_F(Bus, HeartbeatWritesOnlyItsOwnSlot) {
  attach("mod_a");
  BusConnection c = attach("mod_b");
  region::Region r(c.region);
  // mod_b holds slot 1, so only that heartbeat may move. mod_a's stays at the time of its attach
  // even though both are in the same region.
  heartbeat(c, 987'654);
  EXPECT_EQ(r.slot(1).heartbeat, 987'654u);
  EXPECT_EQ(r.slot(0).heartbeat, now);
}

// A record's owner is the slot number plus 1, and 0 means free. The attach first frees the records
// of owner 2, here 1 and 4, then fills free records from the lowest up: 1, 3 and 4, going round
// the peers' 0 and 2.
TEST_F(Bus, PublishingReplacesOnlyThisSlotsRecords) {
  region::Region r = region::make_region(region::kCandidates[0]);
  r.write_slot(0, "peer", 1, now);
  r.write_slot(1, "mod_a", 1, now);  // this mod takes slot 1: its records are owned by 2
  r.write_record(0, 1, "peer_cmd", "peer's", 9);
  r.write_record(1, 2, "stale", "from the last start-up");
  r.write_record(2, 3, "third", "of slot 2");
  r.write_record(4, 2, "stale2");
  // A pattern other than zero, so that a write of zeros into the reserved area would show as well.
  std::memset(r.bytes() + region::kReservedOffset, 0xAB, region::kReservedSize);

  // A 50-byte name with a three-byte character across 47, a 130-byte text with one across 119.
  const std::string long_name = std::string(45, 'n') + "\xE2\x82\xAC" + "nn";
  // 118 + 3 + 9 = 130 bytes. A cut at 119 would leave one byte of the euro sign, so the text ends
  // at 118; likewise the name ends at 45, since a cut at 47 would leave two of its three bytes.
  const std::string long_text = std::string(118, 't') + "\xE2\x82\xAC" + std::string(9, 't');
  std::vector<PublishedExport> exports = {
      {"a", "first", 1},
      {StringView(long_name.data(), long_name.size()), StringView(long_text.data(), long_text.size()), 0xFE},
      {"c", "", 0}};
  BusConnection c = attach("mod_a", exports);
  ASSERT_EQ(c.slot, 1u);
  // Generation 1 in the slot becomes 2, all three exports were placed, and the peer in slot 0 is
  // the one other mod.
  EXPECT_EQ(log(), Lines{at_line(c.region, 1, 2, 3, 1)});
  EXPECT_EQ(r.record(0), (region::Record{1, 9, region::padded("peer_cmd", 48), region::padded("peer's", 120)}));
  EXPECT_EQ(r.record(1), (region::Record{2, 1, region::padded("a", 48), region::padded("first", 120)}));
  EXPECT_EQ(r.record(2).owner, 3u);
  EXPECT_EQ(r.record(3), (region::Record{2, 0xFE, region::padded(std::string(45, 'n'), 48),
                                         region::padded(std::string(118, 't'), 120)}));
  EXPECT_EQ(r.record(4), (region::Record{2, 0, region::padded("c", 48), region::padded("", 120)}));
  EXPECT_EQ(r.record(5).owner, 0u);

  // Publishing an empty list is a way to withdraw: this slot's records are freed, nothing is
  // written, and that is no refusal.
  Publication withdrawn = publish_exports(c, {});
  EXPECT_EQ(withdrawn.written, 0u);
  EXPECT_EQ(withdrawn.refusal, BusRefusal::None);
  for (int j : {1, 3, 4}) EXPECT_EQ(r.record(j).owner, 0u) << j;
  EXPECT_EQ(r.record(0).owner, 1u);
  EXPECT_EQ(r.record(2).owner, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes() + region::kReservedOffset), region::kReservedSize),
            std::string(region::kReservedSize, '\xAB'))
      << "the reserved area is never touched";
}

TEST_F(Bus, OnlySomeExportsFit) {
  // The peer's heartbeat is 6000 ms old, so it is not counted as running, yet its records still
  // occupy their places. Being dead doesn't free them for others.
  region::Region r = region::make_region(region::kCandidates[0]);
  r.write_slot(0, "peer", 1, now - 6000);
  // Only records 17 and 400 stay free. The exports are placed in their order, so x and y get them
  // and z is the one left out, with a line that says 2 of 3.
  for (int j = 0; j < region::kRecords; ++j) {
    if (j != 17 && j != 400) r.write_record(j, 1, "peer_cmd");
  }
  BusConnection c = attach("mod_a", {{"x", "", 0}, {"y", "", 0}, {"z", "", 0}});
  EXPECT_EQ(log(), (Lines{"bus: only 2 of 3 exports fit", at_line(c.region, 1, 1, 2, 0)}));
  EXPECT_EQ(r.record(17).name, region::padded("x", 48));
  EXPECT_EQ(r.record(400).name, region::padded("y", 48));
}

TEST_F(Bus, DirectoryListsTakenSlotsWithTheAliveRule) {
  region::Region r = region::make_region(region::kCandidates[0]);
  struct Case {
    int slot;
    std::string name;
    std::uint64_t heartbeat;
    std::string read_name;
    bool alive;
  };
  const std::uint64_t t = 100'000;
  // Slots 5, 7 and 8 stay untaken, so the list must skip gaps and keep slot order. A name that
  // isn't UTF-8 reads as empty but its slot is still listed, and a name of 48 bytes is read whole
  // without a closing zero.
  const Case cases[] = {
      {0, "fresh", t, "fresh", true},
      {1, "me", t, "me", true},
      {2, "old_4999", t - 4999, "old_4999", true},
      {3, "old_5000", t - 5000, "old_5000", false},
      {4, "ahead", t + 1, "ahead", true},
      {6, "bad\xFF", t, "", true},
      {9, std::string(48, 'w'), 0, std::string(48, 'w'), false},
  };
  for (const Case& c : cases) r.write_slot(c.slot, c.name, 1, c.heartbeat, 0, "v" + std::to_string(c.slot));
  // A connection put together by hand for slot 1, without an attach that would write to the
  // region. The caller's own slot, "me", is listed like the rest, and ages are counted from `t`,
  // not from the fixture's time.
  Optional<Vec<DirectoryEntry>> listed = list_mods(BusConnection{true, 1, r.address()}, t);
  ASSERT_TRUE(listed.has_value());
  const Vec<DirectoryEntry>& mods = *listed;
  // Must stop the test when it fails, because the loop below indexes the list by the number of
  // cases.
  ASSERT_EQ(mods.size(), std::size(cases));
  std::size_t at = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(str(mods[at].name), c.read_name) << c.slot;
    EXPECT_EQ(str(mods[at].version), "v" + std::to_string(c.slot)) << c.slot;
    EXPECT_EQ(mods[at].alive, c.alive) << c.slot;
    ++at;
  }
  EXPECT_TRUE(list_mods(BusConnection{}, t)->empty());
}

// --- Other mods' leftovers ------------------------------------------------------

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// What an attach logs when it gives up on the lock. The address is part of the line, so the test
// also proves which region was meant.
std::string lock_line(std::uint64_t address) {
  return "bus: not available (the lock of the region at " + hex(address) +
         " stayed taken for 1000 ms); events and exports stay inside this mod";
}

// Both counts share one line, which is logged once for an attach however many slots and records
// are malformed.
std::string malformed_line(int slots, int records) {
  return "bus: skipped " + std::to_string(slots) + " mod slot(s) and " + std::to_string(records) +
         " export record(s) of other mods that are not well-formed (text not UTF-8, owner beyond the slots)";
}

const std::string kLockAtUnload = "bus: the region's lock stayed taken for 1000 ms; this copy's exports stay published";

Vec<PublishedExport> exports_of(std::initializer_list<PublishedExport> exports) {
  Vec<PublishedExport> list;
  for (const PublishedExport& e : exports) list.push(e);
  return list;
}

// Builds the record as it lies in the region, with both texts padded to their full fields, so that
// an equality check also covers the bytes after the text.
region::Record record_for(std::uint16_t owner, const std::string& name, const std::string& text = "",
                          std::uint8_t flag = 0) {
  return {owner, flag, region::padded(name, 48), region::padded(text, 120)};
}

// A lock word that stays taken, whether another mod holds it or wrote garbage
// into it: after a second of the bench's clock the bus is left alone.
TEST_F(Bus, LockWordThatStaysTakenLeavesTheRegionAloneAfterASecond) {
  // Any word other than 0 counts as taken, so a garbage value blocks the bus just as a real
  // holder's 1 does.
  const std::uint64_t words[] = {1, 0xDEADBEEFCAFEF00D, ~0ull, 0x8000000000000000};
  for (std::uint64_t word : words) {
    region::release_regions();
    region::Region r = region::make_region(region::kCandidates[0]);
    r.write_slot(0, "peer", 1, now);
    r.write_slot(1, "mod_a", 1, now);
    r.write_record(0, 2, "stale");
    // Offset 16 in the header is the lock word.
    r.put<std::uint64_t>(16, word);
    const std::string before = r.snapshot();
    const std::int64_t sleeps = bench_env().host.sleep_calls();
    const u64 clock = drelk::now_ms();
    BusConnection got = attach("mod_a", {{"cmd", "", 0}});
    EXPECT_FALSE(got.attached) << word;
    // The wait is 1000 sleeps, and the clock moves on by 1000 ms with them, so each sleep stands
    // for one millisecond. An attach waits this long, while a call of another mod's command gives
    // up after 50.
    EXPECT_EQ(bench_env().host.sleep_calls() - sleeps, 1000) << word;
    EXPECT_EQ(drelk::now_ms() - clock, 1000u) << word;
    EXPECT_EQ(log(), Lines{lock_line(r.address())}) << word;
    EXPECT_EQ(r.snapshot(), before) << word << ": the lock word too is left as it was";
  }
}

// The holder gives the lock back within the second: the bus waits for it.
TEST_F(Bus, LockGivenBackWithinTheWaitIsTaken) {
  region::Region r = region::make_region(region::kCandidates[0]);
  r.put<std::uint64_t>(16, 1);
  // Stands in for another mod that holds the lock. It counts down on the bus's own reads of the
  // counter, so the lock comes free in the middle of the wait without a second thread.
  struct Holder {
    region::Region region;
    int reads_left;
  } holder{r, 20};
  bench_env().host.on_counter_read(
      [](void* context) {
        auto* h = static_cast<Holder*>(context);
        // Compared with exactly 0, so the word is cleared once, on the twentieth read. Later reads
        // make the count negative; clearing again then could release the lock while the attach
        // itself holds it.
        if (--h->reads_left == 0) h->region.put<std::uint64_t>(16, 0);
      },
      &holder);
  const std::int64_t sleeps = bench_env().host.sleep_calls();
  BusConnection got = attach("mod_a");
  // The hook has a pointer to the local `holder`, so it must be gone before the test returns.
  bench_env().host.on_counter_read(nullptr, nullptr);
  EXPECT_TRUE(got.attached);
  EXPECT_GT(bench_env().host.sleep_calls() - sleeps, 0);
  // Some sleeps but fewer than 20: the attach did wait, and took the lock soon after it came free
  // rather than running to its limit of 1000.
  EXPECT_LT(bench_env().host.sleep_calls() - sleeps, 20);
  EXPECT_EQ(r.lock_word(), 0u);
  EXPECT_EQ(log(), Lines{at_line(r.address(), 0, 1, 0, 0)});
}

// After the attach, every other user of the lock gives up on it the same way.
TEST_F(Bus, PublishingListingAndWithdrawingGiveUpOnALockThatStaysTaken) {
  BusConnection c = attach("mod_a", {{"cmd", "a command", 3}});
  ASSERT_TRUE(c.attached);
  // Drops the line of the attach, so that the later comparison holds only what the blocked calls
  // logged.
  log();
  region::Region r(c.region);
  r.put<std::uint64_t>(16, 1);
  const std::string before = r.snapshot();
  std::int64_t sleeps = bench_env().host.sleep_calls();
  // Returns the sleeps since its last use and moves the base on, so each call below is measured by
  // itself.
  auto waited = [&] {
    std::int64_t now_sleeps = bench_env().host.sleep_calls();
    std::int64_t delta = now_sleeps - sleeps;
    sleeps = now_sleeps;
    return delta;
  };

  // The three calls report the same failure in their own way: publishing returns a refusal,
  // listing returns no list, and withdrawing, whose result isn't used, logs a line. That is why
  // just one line is expected after all three.
  EXPECT_EQ(publish_exports(c, exports_of({{"other", "", 0}})).refusal, BusRefusal::LockStayedTaken);
  EXPECT_EQ(waited(), 1000);
  EXPECT_FALSE(list_mods(c, now).has_value());
  EXPECT_EQ(waited(), 1000);
  withdraw_exports(c);
  EXPECT_EQ(waited(), 1000);
  EXPECT_EQ(log(), Lines{kLockAtUnload});
  EXPECT_EQ(r.snapshot(), before);

  // Giving up doesn't end the connection: once the word is 0 again the same connection can
  // withdraw its records.
  r.put<std::uint64_t>(16, 0);
  withdraw_exports(c);
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(r.records_of(1).empty()) << "with the lock free again the exports go";
}

// A host that starts the new copy before it unloads the old one: the old
// copy's connection no longer owns the slot, so it neither withdraws nor
// beats for the new copy. Either order ends with the new copy's exports.
TEST_F(Bus, EitherReloadOrderKeepsTheNewCopysExports) {
  // With new_first the two copies overlap: the slot's generation is already 2 when the old copy,
  // which holds 1, tries to withdraw. Otherwise the old copy withdraws first and the new one takes
  // the slot again. Both orders end with generation 2 and only new_cmd published.
  for (bool new_first : {false, true}) {
    region::release_regions();
    BusConnection old_copy = attach("mod_a", {{"old_cmd", "", 0}});
    BusConnection new_copy;
    if (new_first) new_copy = attach("mod_a", {{"new_cmd", "", 1}});
    // The old copy must compare its generation with the slot's before it frees records. The owner
    // number alone can't tell the copies apart, as both use slot 0 and so owner 1.
    withdraw_exports(old_copy);
    if (!new_first) new_copy = attach("mod_a", {{"new_cmd", "", 1}});
    region::Region r(new_copy.region);
    ASSERT_EQ(new_copy.slot, old_copy.slot) << new_first;
    EXPECT_EQ(new_copy.generation, 2u) << new_first;
    EXPECT_EQ(r.records_of(1), std::vector<region::Record>{record_for(1, "new_cmd", "", 1)}) << new_first;
    // Only the overlapping order logs that the records stay; in the other order the old copy still
    // owned the slot when it withdrew.
    Lines lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "bus: mod slot 0 belongs to a later start-up of this mod; its export records stay"),
              new_first ? 1 : 0);

    heartbeat(old_copy, now + 500);
    EXPECT_EQ(r.slot(0).heartbeat, now) << new_first << ": the old copy beats no more";
    // Checked in both orders, as the old copy's generation is outdated by now either way. A
    // publication let through here would replace the new copy's record.
    EXPECT_EQ(publish_exports(old_copy, exports_of({{"late", "", 0}})).refusal, BusRefusal::SlotTakenAgain);
    heartbeat(new_copy, now + 600);
    EXPECT_EQ(r.slot(0).heartbeat, now + 600);

    withdraw_exports(new_copy);
    EXPECT_TRUE(r.records_of(1).empty()) << new_first;
    // The refused publication and the new copy's own withdrawal log nothing, so the log is empty
    // since it was last read.
    EXPECT_TRUE(log().empty()) << new_first;
  }
}

// What other mods may have left in the region. This mod takes slot 1 (its
// name from an earlier start-up, generation 3) and publishes `cmd`; whatever
// is not well-formed is skipped with a line, and nothing but its own slot and
// records changes.
TEST_F(Bus, OtherModsLeftoversAreSkippedOrReplacedWithoutTouchingThem) {
  using Setup = void (*)(region::Region&, std::uint64_t now);
  // A setup adds one oddity to the common region, and the other fields say what the attach must
  // then report. The setups are lambdas without captures so that they convert to plain function
  // pointers.
  struct Case {
    const char* what;
    Setup setup;
    int malformed_slots;
    int malformed_records;
    int slot;
    std::uint32_t generation;
    int written;
    int others;
  };
  // A malformed peer is skipped as text but still counts as running if its heartbeat is fresh, so
  // those rows expect 1 malformed slot and 1 other mod. With this mod's name in two slots, the
  // lower one is taken and the later one is not counted as another mod.
  const Case cases[] = {
      {"nothing odd", [](region::Region&, std::uint64_t) {}, 0, 0, 1, 4, 1, 0},
      {"a peer's name that is not UTF-8", [](region::Region& r, std::uint64_t t) { r.write_slot(2, "bad\xC3", 1, t); },
       1, 0, 1, 4, 1, 1},
      {"a peer's version that is not UTF-8",
       [](region::Region& r, std::uint64_t t) { r.write_slot(2, "peer2", 1, t, 0, "1.\xFF"); }, 1, 0, 1, 4, 1, 1},
      {"a record whose owner is beyond the slots",
       [](region::Region& r, std::uint64_t) { r.write_record(0, 200, "x"); }, 0, 1, 1, 4, 1, 0},
      {"a record of a slot never taken: another mod's to judge",
       [](region::Region& r, std::uint64_t) { r.write_record(0, 40, "x"); }, 0, 0, 1, 4, 1, 0},
      {"a record whose name is not UTF-8", [](region::Region& r, std::uint64_t) { r.write_record(0, 1, "\xE2\x82"); },
       0, 1, 1, 4, 1, 0},
      {"a record whose text is not UTF-8",
       [](region::Region& r, std::uint64_t) { r.write_record(0, 1, "ok", "\xFF\xFE"); }, 0, 1, 1, 4, 1, 0},
      {"records under this mod's owner that another copy wrote",
       [](region::Region& r, std::uint64_t) {
         // Owner 2 is slot 1, the slot this mod takes, so both records count as its own and are
         // freed whoever wrote them.
         r.write_record(0, 2, "theirs", "", 7);
         r.write_record(9, 2, "also theirs");
       },
       0, 0, 1, 4, 1, 0},
      {"this mod's name in a later slot too",
       [](region::Region& r, std::uint64_t t) { r.write_slot(4, "mod_a", 7, t); }, 0, 0, 1, 4, 1, 0},
      {"a heartbeat from the future", [](region::Region& r, std::uint64_t) { r.set_heartbeat(0, ~0ull); }, 0, 0, 1, 4,
       1, 1},
      {"generation 0xFFFFFFFF", [](region::Region& r, std::uint64_t) { r.write_slot(1, "mod_a", 0xFFFFFFFF, 0); }, 0, 0,
       1, 1, 1, 0},
      {"garbage size and counter in the header",
       [](region::Region& r, std::uint64_t) {
         // Offsets 12 and 32 are the header's size and counter. The region is joined all the same,
         // so neither value decides whether it is accepted.
         r.put<std::uint32_t>(12, 7);
         r.put<std::uint64_t>(32, 0x0123456789ABCDEF);
       },
       0, 0, 1, 4, 1, 0},
      {"every record held by an owner beyond the slots",
       [](region::Region& r, std::uint64_t) {
         // This also overwrites the peer's record 3, so the malformed count is the full kRecords.
         // Such records are reported but not reclaimed, which leaves no room: 0 of 1 exports fit.
         for (int j = 0; j < region::kRecords; ++j) r.write_record(j, 0xFFFF, "junk");
       },
       0, region::kRecords, 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    region::release_regions();
    region::Region r = region::make_region(region::kCandidates[0]);
    // The common start: a peer too old to count as running, this mod's slot at generation 3, and
    // one record of the peer. Hence the usual result of generation 4 and 0 others.
    r.write_slot(0, "peer", 1, now - 6000, 0, "2.0");
    r.write_slot(1, "mod_a", 3, now - 6000);
    r.write_record(3, 1, "peer_cmd");
    std::memset(r.bytes() + region::kReservedOffset, 0x5A, region::kReservedSize);
    c.setup(r, now);
    // Taken after the setup, so that the oddity itself belongs to the state that must not change.
    const std::string before = r.snapshot();

    BusConnection got = attach("mod_a", {{"cmd", "mine", 2}});
    ASSERT_TRUE(got.attached) << c.what;
    // The lines come in a fixed order: malformed leftovers first, then exports that didn't fit,
    // and the attach line last.
    Lines expected;
    if (c.malformed_slots + c.malformed_records != 0) {
      expected.push_back(malformed_line(c.malformed_slots, c.malformed_records));
    }
    if (c.written == 0) expected.push_back("bus: only 0 of 1 exports fit");
    expected.push_back(at_line(r.address(), c.slot, c.generation, c.written, c.others));
    EXPECT_EQ(log(), expected) << c.what;
    EXPECT_EQ(r.foreign_changes(before, c.slot), Lines{}) << c.what;
    std::vector<region::Record> mine;
    if (c.written == 1) mine.push_back(record_for(static_cast<std::uint16_t>(c.slot + 1), "cmd", "mine", 2));
    EXPECT_EQ(r.records_of(static_cast<std::uint16_t>(c.slot + 1)), mine) << c.what;

    Optional<Vec<DirectoryEntry>> listed = list_mods(got, now);
    ASSERT_TRUE(listed.has_value()) << c.what;
    // Whatever bytes the slots hold, the list gives out valid UTF-8, because a text that isn't
    // valid is read as empty.
    for (const DirectoryEntry& entry : *listed) {
      EXPECT_TRUE(utf8_valid(entry.name.view()) && utf8_valid(entry.version.view())) << c.what;
    }

    // A second snapshot, since publishing has changed this mod's own records. Withdrawing is then
    // held to the same rule: only its own slot and records may differ.
    const std::string published = r.snapshot();
    withdraw_exports(got);
    EXPECT_TRUE(log().empty()) << c.what;
    EXPECT_TRUE(r.records_of(static_cast<std::uint16_t>(c.slot + 1)).empty()) << c.what;
    EXPECT_EQ(r.foreign_changes(published, c.slot), Lines{}) << c.what;
  }
}

// --- The command entry ----------------------------------------------------------

class CommandEntry : public ::testing::Test {
 protected:
  CommandEntry() {
    bench_env();
    // The first of these tests starts the Runtime with a hook step; later ones find it running and
    // must not start it again. The export table outlives a test too, so it is emptied before and
    // after each one.
    if (run_state() == RunState::NotStarted) drelk_hook_step();
    export_table().clear();
  }
  ~CommandEntry() override { export_table().clear(); }

  static Runtime& runtime() { return *running_runtime(); }

  template <class F>
  static void add(const char* name, F handler) {
    export_table().push(
        Export{String::from(StringView::from_cstr(name)), String(), 0, ExportHandler::from(move(handler))});
  }
  // The pointer leads into the table itself. Adding or removing an export can move the entries, so
  // look the export up again after such a change instead of keeping the pointer.
  static Export* find(StringView name) {
    for (Export& e : export_table()) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }

  struct Answer {
    i32 code;
    std::size_t length;
    std::string bytes;   // the answer: the first `length` bytes of the buffer
    std::string buffer;  // the whole buffer, which starts filled with 0xEE
  };
  // Calls the entry; the bytes past `capacity` must stay untouched.
  static Answer call(const std::string& name, const std::string& arguments, std::size_t capacity = 512) {
    // The buffer has 32 bytes more than the entry is told about. They are filled with 0xEE, and
    // any of them that changed shows a write past `capacity`.
    std::string buffer(capacity + 32, '\xEE');
    // Starts as a value no test expects, so a length of 0 in the answer must have been written by
    // the entry.
    usize length = 0xDEAD;
    i32 code = command_entry(0x5EED, reinterpret_cast<const u8*>(name.data()), name.size(),
                             reinterpret_cast<const u8*>(arguments.data()), arguments.size(),
                             reinterpret_cast<u8*>(buffer.data()), capacity, &length);
    EXPECT_EQ(buffer.substr(capacity), std::string(32, '\xEE')) << "written past the buffer";
    buffer.resize(capacity);
    // The length is capped for the copy only; `length` itself is returned as the entry gave it, so
    // a test can see one that is too large.
    return {code, length, buffer.substr(0, std::min<std::size_t>(length, capacity)), buffer};
  }
};

auto echo() {
  // The arguments arrive as a const reference, so the handler answers with a copy of its own.
  return [](const Vec<Value>& arguments, TickContext&) -> ErrorOr<Vec<Value>> { return arguments.clone(); };
}

TEST_F(CommandEntry, AnswersTheEncodedValuesOnlyWhenTheyFit) {
  add("echo", echo());
  const std::string hundred(100, 'q');
  // Tag 4, the length 0x64 = 100, a hundred letters, then tag 3 with the byte 5: 105 bytes in all.
  // The answer ends in 1 instead of 5, which shows that the values are decoded and encoded again,
  // not passed through as bytes.
  const std::string arguments = std::string("\x04\x64\x00", 3) + hundred + std::string("\x03\x05", 2);
  const std::string answer = std::string("\x04\x64\x00", 3) + hundred + std::string("\x03\x01", 2);
  // 105 bytes of room are exactly enough; with 104 or 0 the code is -5, the length 0 and the
  // buffer untouched. A value list cut short could not be decoded, so it is all or nothing.
  for (std::size_t capacity : {std::size_t{512}, answer.size()}) {
    Answer got = call("echo", arguments, capacity);
    EXPECT_EQ(got.code, 0) << capacity;
    EXPECT_EQ(got.length, answer.size()) << capacity;
    EXPECT_EQ(got.bytes, answer) << capacity;
  }
  for (std::size_t capacity : {answer.size() - 1, std::size_t{0}}) {
    Answer got = call("echo", arguments, capacity);
    EXPECT_EQ(got.code, -5) << capacity;
    EXPECT_EQ(got.length, 0u) << capacity;
    EXPECT_EQ(got.buffer, std::string(capacity, '\xEE')) << "nothing written";
  }
}

TEST_F(CommandEntry, HandlerErrorIsTheAnswerCutToTheBuffer) {
  const std::string detail(300, 'x');
  add("fail", [detail](const Vec<Value>&, TickContext&) -> ErrorOr<Vec<Value>> {
    return ModError::failed(StringView(detail.data(), detail.size()));
  });
  add("later", [](const Vec<Value>&, TickContext&) -> ErrorOr<Vec<Value>> { return ModError(ModErrorKind::NotReady); });
  // 8 + 300 = 308 bytes. With room for 16 the answer is "failed: " and eight letters; with 400 it
  // is whole. An error text is still of use when cut, so unlike a value list it is shortened and
  // keeps its code -3.
  const std::string message = "failed: " + detail;
  Answer cut = call("fail", "", 16);
  EXPECT_EQ(cut.code, -3);
  EXPECT_EQ(cut.length, 16u);
  EXPECT_EQ(cut.bytes, message.substr(0, 16));
  Answer whole = call("fail", "", 400);
  EXPECT_EQ(whole.code, -3);
  EXPECT_EQ(whole.bytes, message);
  Answer plain = call("later", "", 400);
  EXPECT_EQ(plain.code, -3);
  EXPECT_EQ(plain.bytes, "not ready yet");
}

// A caller's null pointers: refused with -6 before the name, the arguments or
// the buffer is touched; null with a length of 0 is an empty part.
TEST_F(CommandEntry, NullPointersForBytesThatAreSaidToBeThereAreMalformed) {
  add("echo", echo());
  // An array without a closing zero, so the entry has to go by the length it is given.
  const u8 name[] = {'e', 'c', 'h', 'o'};
  u8 buffer[16];
  usize length = 0xDEAD;
  struct Case {
    const char* what;
    const u8* name;
    usize name_length;
    const u8* arguments;
    usize arguments_length;
    u8* answer;
    usize capacity;
    i32 code;
  };
  // A null pointer with a length above 0 gives -6. Null with length 0 is allowed: an empty name
  // then fails as unknown with -1, and empty arguments reach the handler and succeed with 0.
  const Case cases[] = {
      {"null name", nullptr, 4, nullptr, 0, buffer, sizeof buffer, -6},
      {"null arguments", name, 4, nullptr, 3, buffer, sizeof buffer, -6},
      {"null answer buffer", name, 4, nullptr, 0, nullptr, 16, -6},
      {"null and empty everywhere", nullptr, 0, nullptr, 0, nullptr, 0, -1},
      {"null arguments, none said", name, 4, nullptr, 0, buffer, sizeof buffer, 0},
  };
  for (const Case& c : cases) {
    // Set back to a garbage value for each case, so the 0 checked below was written by this call,
    // on the refused ones too.
    length = 0xDEAD;
    EXPECT_EQ(command_entry(0, c.name, c.name_length, c.arguments, c.arguments_length, c.answer, c.capacity, &length),
              c.code)
        << c.what;
    EXPECT_EQ(length, 0u) << c.what;
  }
  EXPECT_EQ(command_entry(0, name, 4, nullptr, 0, buffer, sizeof buffer, nullptr), -6) << "no place for the length";
  EXPECT_EQ(run_state(), RunState::Running);
}

// Which check answers first when several would.
TEST_F(CommandEntry, ChecksComeInTheirOrder) {
  add("echo", echo());
  // An export without a handler is what the table holds while that handler runs, so a call to it
  // must answer busy, -2.
  export_table().push(Export{String::from("running"), String(), 0, {}});
  struct Case {
    const char* what;
    std::string name;
    std::string arguments;
    bool borrowed;
    i32 code;
  };
  // Read together, the rows give the order: a name that isn't UTF-8 (-1), malformed arguments
  // (-6), the state being borrowed (-2), the name not found (-1), the handler being out (-2). The
  // argument "\x03" is malformed because tag 3 lacks its value byte.
  const Case cases[] = {
      {"empty name", "", "", false, -1},
      {"unknown name", "nope", "", false, -1},
      {"name not UTF-8, arguments malformed", "\xFF", "\x03", false, -1},
      {"unknown name, arguments malformed", "nope", "\x03", false, -6},
      {"malformed arguments before the borrowed state", "echo", "\x03", true, -6},
      {"state borrowed, unknown name", "nope", "", true, -2},
      {"state borrowed", "echo", "", true, -2},
      {"handler running", "running", "", false, -2},
      {"a name is exact bytes", "Echo", "", false, -1},
      {"good", "echo", "", false, 0},
  };
  for (const Case& c : cases) {
    Answer got{};
    if (c.borrowed) {
      // The borrow lasts to the end of this block, so it covers the call and is given back before
      // the next case.
      auto borrow = runtime().shared.borrow();
      got = call(c.name, c.arguments);
    } else {
      got = call(c.name, c.arguments);
    }
    EXPECT_EQ(got.code, c.code) << c.what;
    EXPECT_EQ(got.length, 0u) << c.what;
  }
}

TEST_F(CommandEntry, BusyByteHeldAnswersBusyAtOnce) {
  add("echo", echo());
  // Takes the byte as a call in progress would. It must be released before the second call below,
  // which would otherwise answer busy too.
  ASSERT_TRUE(try_take_busy());
  Answer got = call("echo", "");
  release_busy();
  EXPECT_EQ(got.code, -2);
  EXPECT_EQ(got.length, 0u);
  EXPECT_EQ(call("echo", "").code, 0) << "the busy byte is given back";
}

TEST_F(CommandEntry, HandlerRunsOutsideItsExportWithTheContext) {
  // The starting values differ from what is expected, so a handler that didn't run can't pass:
  // `nested` starts at 1 and should become -2.
  struct Seen {
    bool handler_absent = false;
    i32 nested = 1;
    u64 now_ms = 0;
    i64 borrow_inside = 0;
  } seen;
  bench_env().host.set_time_ms(123'456);
  add("probe", [&seen](const Vec<Value>& arguments, TickContext& context) -> ErrorOr<Vec<Value>> {
    // The handler is taken out of its export for the time of the call. The nested call therefore
    // finds the name without a handler or the entry busy, and answers -2 instead of running the
    // handler inside itself.
    seen.handler_absent = !find("probe")->handler.has_value();
    seen.nested = call("probe", "").code;
    seen.now_ms = context.now_ms;
    {
      // The entry must hold no borrow of its own while the handler runs, or this one would clash
      // with it. A count of -1 stands for one mutable borrow.
      auto edit = shared_of(context).borrow_mut();  // a handler may use the state for its own call
      seen.borrow_inside = shared_of(context).borrow_count();
    }
    return arguments.clone();
  });
  Answer got = call("probe", std::string("\x03\x01", 2));
  EXPECT_EQ(got.code, 0);
  EXPECT_EQ(got.bytes, std::string("\x03\x01", 2));
  EXPECT_TRUE(seen.handler_absent);
  EXPECT_EQ(seen.nested, -2);
  EXPECT_EQ(seen.now_ms, 123'456u);
  EXPECT_EQ(seen.borrow_inside, -1);
  EXPECT_TRUE(find("probe")->handler.has_value()) << "put back after the call";
  EXPECT_EQ(call("probe", "").code, 0);
}

TEST_F(CommandEntry, HandlerGoesBackToItsExportByName) {
  // The token's use count shows how many handlers are alive: one for this variable and one for
  // each handler that captured it.
  auto token = std::make_shared<int>(0);
  int original_calls = 0;
  // Grows the export table (moving every export) and replaces its own handler.
  add("grow", [token, &original_calls](const Vec<Value>&, TickContext&) -> ErrorOr<Vec<Value>> {
    ++original_calls;
    // Growing the table moves its entries while this handler runs. Its captures stay valid because
    // it runs from outside the table, and it has to be put back by name, as a saved position or
    // pointer might be out of date.
    for (int i = 0; i < 100; ++i) add("filler", echo());
    find("grow")->handler = ExportHandler::from(
        [](const Vec<Value>&, TickContext&) -> ErrorOr<Vec<Value>> { return ModError::failed("the replacement ran"); });
    return Vec<Value>{};
  });
  EXPECT_EQ(call("grow", "").code, 0);
  // Had the replacement stayed, this call would answer -3 with its error text.
  EXPECT_EQ(call("grow", "").code, 0) << "the replacement was dropped, the original put back";
  EXPECT_EQ(original_calls, 2);
  // The variable and the one handler in the table: putting it back left no second copy behind.
  EXPECT_EQ(token.use_count(), 2);

  // An export that goes away while its handler runs drops the handler.
  add("vanish", [token](const Vec<Value>&, TickContext&) -> ErrorOr<Vec<Value>> {
    Vec<Export>& table = export_table();
    for (usize i = 0; i < table.size(); ++i) {
      if (table[i].name == StringView("vanish")) {
        // The loop ends right after the removal, since the entries behind it have moved up and `i`
        // no longer fits them.
        table.remove(i);
        break;
      }
    }
    return Vec<Value>{};
  });
  // Three uses: the variable, the handler of `grow` and the handler of `vanish`. After the call
  // there are two, because no export of that name is left to take the handler back.
  EXPECT_EQ(token.use_count(), 3);
  EXPECT_EQ(call("vanish", "").code, 0);
  EXPECT_EQ(find("vanish"), nullptr);
  EXPECT_EQ(token.use_count(), 2) << "the vanished export's handler is released";
  EXPECT_EQ(call("vanish", "").code, -1);
}

TEST_F(CommandEntry, ProfilesCallsWhenAsked) {
  add("echo", echo());
  // Set explicitly, because the settings belong to the Runtime that all these tests share. The
  // first call must leave no scope.
  runtime().settings.profile_actions = false;
  call("echo", "");
  EXPECT_TRUE(runtime().shared.borrow()->profiler.scopes.empty());
  runtime().settings.profile_actions = true;
  call("echo", "");
  call("echo", "");
  // A name that isn't found adds no scope, so after this there is still one, with the count 2 of
  // the two echo calls.
  call("nope", "");
  runtime().settings.profile_actions = false;
  auto shared = runtime().shared.borrow_mut();
  ASSERT_EQ(shared->profiler.scopes.size(), 1u);
  EXPECT_EQ(str(shared->profiler.scopes[0].name), "command:echo");
  EXPECT_EQ(shared->profiler.scopes[0].count, 2u);
  // The profiler lives on in the shared Runtime, so its scopes are cleared here; a later run of
  // this test in the same process would otherwise fail its check for an empty list.
  shared->profiler.scopes.clear();
}

}  // namespace
